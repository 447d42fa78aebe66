#include "dao/dao_table_builder.h"

#include "dao/dao_types.h"
#include "jet/database.h"
#include "tk/tk_trace.h"

dao_schema_initializer::dao_schema_initializer(const udb_schema& source, bool code_page_names,
                                               bool exact_int64)
    : validator_(source, code_page_names), exact_int64_(exact_int64) {
  tk_trace(2, "dao_schema_initializer::ctor");
  for (const t_ftd& column : source) {
    const bool acceptable = validator_.is_acceptable(column.name);
    t_ftd& copy = schema_.append(column);
    if (!acceptable) {
      copy.name = validator_.get_safe_name(column.name);
      tk_trace(2, "Store generated column name '%s'", copy.name.c_str());
      validator_.add_name_in_use(copy.name);
      validator_.names_map.add(column.name, copy.name);
    }
    validator_.add_reserved_word(copy.name);
  }
}

dao_indexes_initializer::dao_indexes_initializer(const dao_schema_initializer& schema,
                                                 const udb_indexes& source, bool code_page_names)
    : schema_(schema.schema()), validator_(source, code_page_names) {
  tk_trace(2, "dao_indexes_initializer::ctor");
  // Indexes Access cannot hold are left out, each reported by name.
  const auto drop = [&](const udb_index& index, const std::string& why) {
    tk_trace(2, "Index '%s' left out: %s", index.name.c_str(), why.c_str());
    dropped_.push_back("Index '" + index.name + "' was left out: " + why);
  };
  for (const udb_index& index : source) {
    if (indexes_.size() == dao_max_indexes) {
      drop(index, "an Access table holds at most " + std::to_string(dao_max_indexes) + " indexes.");
      continue;
    }
    if (index.fields.size() > dao_max_index_fields) {
      drop(index, "it has " + std::to_string(index.fields.size()) +
                      " fields, and an Access index holds at most " +
                      std::to_string(dao_max_index_fields) + ".");
      continue;
    }
    udb_index out;
    out.unique = index.unique;
    out.primary = index.primary;
    bool usable = true;
    for (const std::string& field : index.fields) {
      std::string name = schema.names_map().get_mapped_name(field, false);
      if (!schema_.find_field(name)) {
        tk_trace(2, "Field '%s' is not a column of the table", name.c_str());
        drop(index, "its field '" + field + "' is not a column of the table.");
        usable = false;
        break;
      }
      const t_ftd& column = schema_.get_field(name);
      if (!dao_is_indexable(column)) {
        tk_trace(2, "Field '%s' cannot be part of index", column.name.c_str());
        drop(index, "its field '" + column.name +
                        "' is a Memo or binary field, which Access cannot index.");
        usable = false;
        break;
      }
      out.fields.push_back(column.name);
    }
    if (!usable)
      continue;
    const bool acceptable = validator_.is_acceptable(index.name);
    out.name = acceptable ? index.name : validator_.get_safe_name(index.name);
    if (!acceptable) {
      tk_trace(2, "Store generated index name '%s'", out.name.c_str());
      validator_.add_name_in_use(out.name);
    }
    validator_.add_reserved_word(out.name);
    indexes_.push_back(std::move(out));
  }
}

void dao_schema_initializer::initialize(jet::table_def& table) {
  tk_trace(2, "dao_schema_initializer::initialize");
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < schema_.size(); ++i) {
    const t_ftd& column = schema_[i];
    const jet::data_type type = get_dao_type(column, exact_int64_);
    total += column.size;
    tk_trace(2, "Field #%zu, type=%d, size=%u, total size=%llu", i, column.vartype, column.size,
             static_cast<unsigned long long>(total));
    // Jet takes a size for Text and Binary fields only; the others have
    // their type's size.
    const long size = type == jet::data_type::text || type == jet::data_type::binary
                          ? static_cast<long>(column.size)
                          : 0;
    std::shared_ptr<jet::field> field = table.create_field(column.name, type, size);
    if (type == jet::data_type::numeric) {
      field->set_precision(dao_int64_precision(column.vartype));
      field->set_scale(0);
    }
    table.fields().append(field);
    field->set_required(column.not_null);
    field->set_allow_zero_length(true);
    if (std::optional<std::string> expression = dao_default_expression(column, exact_int64_))
      field->set_default_value(*expression);
    if (type == jet::data_type::long_integer && column.auto_increment)
      field->set_attributes(field->attributes() | jet::db_auto_incr_field);
  }
}

void dao_indexes_initializer::initialize(jet::table_def& table) {
  tk_trace(2, "dao_indexes_initializer::initialize");
  for (const udb_index& index : indexes_) {
    tk_trace(2, "Process index %s", index.name.c_str());
    std::shared_ptr<jet::index> key = table.create_index(index.name);
    for (const std::string& name : index.fields) {
      tk_trace(2, "Process index field %s", name.c_str());
      const t_ftd& column = schema_.get_field(name);
      key->fields().append(
          key->create_field(name, get_dao_type(column), static_cast<long>(column.size)));
    }
    key->set_primary(index.primary);
    key->set_unique(index.unique);
    table.indexes().append(key);
  }
}
