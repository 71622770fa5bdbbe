/*
 * Gives five model classes their factories: each Create instantiates CreateModel for its own class
 * and returns the object as a CScanner pointer.
 */
#include "driver/models/KestovaModels.h"

CScanner *CKestova::Create() { return CreateModel<CKestova>(); }
CScanner *CBrumel::Create() { return CreateModel<CBrumel>(); }
CScanner *CTarnic::Create() { return CreateModel<CTarnic>(); }
CScanner *CKestova_CorvaneColorDrop::Create() { return CreateModel<CKestova_CorvaneColorDrop>(); }
CScanner *COsprav_OneStackOfPaperPerJob::Create() { return CreateModel<COsprav_OneStackOfPaperPerJob>(); }
