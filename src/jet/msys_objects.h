// The ids and types of the rows of MSysObjects, the catalog of a database:
// what the catalog writer (catalog.h) lays out and what the reader looks
// tables up by.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/msys_objects.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>

namespace jet {

// Ids and types of MSysObjects.
inline constexpr std::uint32_t k_root_id = 0x0F000000;
inline constexpr std::uint32_t k_tables_id = 0x0F000001;
inline constexpr std::uint32_t k_databases_id = 0x0F000002;
inline constexpr std::uint32_t k_relationships_id = 0x0F000003;
inline constexpr std::uint32_t k_msysdb_id = 0x10000000;
inline constexpr std::uint32_t k_system_object = 0x80000000;
inline constexpr std::int16_t k_type_table = 1;
inline constexpr std::int16_t k_type_database = 2;
inline constexpr std::int16_t k_type_container = 3;
inline constexpr std::int16_t k_type_linked_odbc = 4;
inline constexpr std::int16_t k_type_linked = 6;
inline constexpr std::int16_t k_type_relationship = 8;

}  // namespace jet
