#include "dao/dao_tabledef.h"

#include "dao/dao_types.h"
#include "tk/tk_trace.h"

dao_schema_initializer::dao_schema_initializer(const udb_schema& source) : validator_(source) {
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
                                                 const udb_indexes& source)
    : schema_(schema.schema()), validator_(source) {
  tk_trace(2, "dao_indexes_initializer::ctor");
  for (const udb_index& index : source) {
    if (indexes_.size() == dao_max_indexes)
      break;
    if (index.fields.size() > dao_max_index_fields)
      continue;
    udb_index out;
    out.unique = index.unique;
    out.primary = index.primary;
    bool usable = true;
    for (const std::string& field : index.fields) {
      std::string name = schema.names_map().get_mapped_name(field, false);
      if (!schema_.find_field(name)) {
        tk_trace(2, "Field '%s' is not a column of the table", name.c_str());
        usable = false;
        break;
      }
      const t_ftd& column = schema_.get_field(name);
      if (!dao_is_indexable(column)) {
        tk_trace(2, "Field '%s' cannot be part of index", column.name.c_str());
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
