// Seeds of the transport fuzzers, written under <root>/<fuzzer>/.
#pragma once

#include <string>

bool WriteTransportSeeds(const std::string &root);
