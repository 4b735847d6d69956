#include "format6_test_support.h"
TEST(Damage6, Placeholder) {}
