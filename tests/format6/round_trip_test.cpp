#include "format6_test_support.h"
TEST(RoundTrip6, Placeholder) {}
