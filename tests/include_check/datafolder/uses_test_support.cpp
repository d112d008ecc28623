// The include check's negative case: code of a folder that is neither a test
// nor a test fixture may not use the tests' support.
#include "datafolder/log.h"
#include "tests/test_support.h"
