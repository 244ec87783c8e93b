#pragma once
// The catalogue's lookup and count in tests, their failures failing the test rather than reading
// as "no" or 0.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "store/LabelStore.h"

namespace tagsmith::test {

inline bool has(LabelStore& store, const std::string& id)
{
    bool found = false;
    const Status looked = store.exists(id, found);
    EXPECT_TRUE(looked) << looked.message();
    return found;
}

inline std::int64_t countOf(LabelStore& store)
{
    std::int64_t count = -1;
    const Status counted = store.recordCount(count);
    EXPECT_TRUE(counted) << counted.message();
    return count;
}

} // namespace tagsmith::test
