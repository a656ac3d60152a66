// The counting operator new for this test executable.
#include "support/AllocationCounter.cpp"
