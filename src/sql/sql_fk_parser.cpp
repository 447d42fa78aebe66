#include "sql/sql_fk_parser.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

const boost::regex& clause_expression() {
  static const boost::regex expression(R"(\((.*)\) REFER `(.*)`\((.*)\)(.*))");
  return expression;
}

}  // namespace

sql_fk_parser::sql_fk_parser(std::string table_name, std::string_view comment)
    : table_name_(std::move(table_name)), items_(tk_split(comment, ';')) {
  tk_trace(2, "sql_fk_parser::ctor(%.*s)", static_cast<int>(comment.size()), comment.data());
}

void sql_fk_parser::do_parse(udb_relationships& relationships) const {
  tk_trace(2, "sql_fk_parser::do_parse");
  for (std::size_t i = 1; i < items_.size(); ++i) {
    const std::string clause = tk_trim(items_[i]);
    tk_trace(1, "Got FK: %s", clause.c_str());
    boost::smatch match;
    bool matched = false;
    try {
      matched = boost::regex_match(clause, match, clause_expression());
    } catch (const std::runtime_error&) {
      // A text too complex for the matcher is not a clause either.
    }
    if (!matched) {
      tk_trace(2, "Invalid FK information (1)");
      continue;
    }
    const std::vector<std::string> parts = tk_split(tk_trim(match.str(2)), '/');
    if (parts.size() != 2) {
      tk_trace(2, "Invalid FK information (2)");
      continue;
    }
    std::vector<std::string> fk_fields;
    std::vector<std::string> pk_fields;
    get_columns(tk_trim(match.str(1)), fk_fields);
    get_columns(tk_trim(match.str(3)), pk_fields);
    udb_relationship relationship(table_name_, parts[1], std::move(fk_fields), std::move(pk_fields),
                                  tk_trim(match.str(4)));
    if (!relationships.add_unique(std::move(relationship)))
      tk_trace(2, "Duplicate relationship");
  }
}

bool sql_fk_parser::get_columns(std::string_view text, std::vector<std::string>& columns) {
  tk_trace(1, "sql_fk_parser::get_columns");
  bool inside = false;
  std::string name;
  for (char c : text) {
    if (c == '`') {
      if (inside) {
        tk_trace(1, "GOT FK COLUMN: %s", name.c_str());
        columns.push_back(std::move(name));
        name.clear();
      }
      inside = !inside;
    } else if (inside) {
      name += c;
    }
  }
  return true;
}

std::string sql_fk_rules(std::string_view delete_rule, std::string_view update_rule) {
  std::string rules;
  auto add = [&rules](const char* event, std::string_view rule) {
    if (rule.empty() || rule == "RESTRICT")
      return;
    if (!rules.empty())
      rules += ' ';
    rules += event;
    rules += rule;
  };
  add("ON DELETE ", delete_rule);
  add("ON UPDATE ", update_rule);
  return rules;
}
