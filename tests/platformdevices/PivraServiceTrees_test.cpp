// The third-generation watch's service-tree handlers.
#include <gtest/gtest.h>
