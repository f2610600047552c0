// placeholder until the program tests are written
#include <gtest/gtest.h>
