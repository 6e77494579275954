/*
 * Sizes are 32-bit signed ints, and lengths such as (p q)^2 are formed as
 * 32-bit products.
 */
#ifndef LINSPLIT_CORE_LIMITS_H
#define LINSPLIT_CORE_LIMITS_H

#include <cstdint>

namespace linsplit {

// Largest p*q for which (p*q)^2 still fits a 32-bit signed int.
constexpr int max_components = 46340;

// Most levels of an unordered factor that the level-division search takes:
// 2^(K-1) - 1 candidates are counted in a 32-bit signed int.
constexpr int max_factor_levels = 31;

inline bool fits_int(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace linsplit

#endif
