// Whether the scan parameters the application stored can be scanned by the
// opened device: checked against its inquiry data and the model's features.
#pragma once

class CScanner;

// True when every check passes. The first failing check logs
// "Check Scan Parameter error = %s" with its text, which is also returned
// through `failure` when given.
bool CheckScanParameter(const CScanner &scanner, const char **failure = nullptr);
