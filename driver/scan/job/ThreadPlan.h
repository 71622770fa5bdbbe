// The pipes of a job's thread plan, made into the record's slots.
#pragma once

#include "kqdriver.h"

struct CScannerManagerScannerItem;
struct JobSizes;

// Creates the pipes of the plan in `sizes` (and its JPEG buffers) with the
// record's pipe limits, each once in the ownership list and in every slot
// it serves; with cache mode 1 the front IO pipe holds at most `CacheSize`
// pages of `ap`. False with -2006 as the last status when one cannot be
// had; what was made stays in the record for the job end.
bool CreateJobPipes(CScannerManagerScannerItem *item, const JobSizes &sizes, const SCANPARAMETER_UNION &ap);
