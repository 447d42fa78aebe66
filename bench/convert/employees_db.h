// The employees-shaped database the converter benches share: six tables
// (departments, employees, dept_emp, dept_manager, titles, salaries), six
// foreign keys, about 13.5 rows per employee, and, when asked for, the two
// views of the well-known sample that MySQL computes with GROUP BY
// (dept_emp_latest_date, current_dept_emp). Built by the server itself from
// the sequence engine's tables, unless the database is already there.
#pragma once

#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_mysql.h"

namespace bench {

// Returns true only when db.employees holds exactly `employees` rows and, if views is set,
// current_dept_emp also exists. A failing query, such as on a missing database, or a different
// count gives false, and the caller then rebuilds everything.
inline bool employees_ready(MYSQL* m, const std::string& db, long employees, bool views) {
  const std::string sql = "SELECT COUNT(*) FROM " + db + ".employees";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    return false;
  MYSQL_RES* r = mysql_store_result(m);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  const bool ok = row != nullptr && std::strtol(row[0], nullptr, 10) == employees;
  if (r)
    mysql_free_result(r);
  if (!ok || !views)
    return ok;
  // The views come last.
  const std::string probe = "SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '" +
                            db + "' AND TABLE_NAME = 'current_dept_emp'";
  if (mysql_real_query(m, probe.data(), probe.size()) != 0)
    return false;
  r = mysql_store_result(m);
  row = r ? mysql_fetch_row(r) : nullptr;
  // Only current_dept_emp is probed because it is created after dept_emp_latest_date, so finding
  // it means both views were made.
  const bool has_views = row != nullptr && std::strtol(row[0], nullptr, 10) == 1;
  if (r)
    mysql_free_result(r);
  return has_views;
}

inline void generate_employees(MYSQL* m, const std::string& db, long n, bool views) {
  // The check comes before any DROP, so a database that is already complete is left untouched.
  if (employees_ready(m, db, n, views))
    return;
  std::fprintf(stderr, "generating %s (%ld employees)...\n", db.c_str(), n);
  // Prefix of every FROM clause below. A count appended to it names a sequence table, e.g. n =
  // 300000 gives " FROM qm_bench.seq_1_to_300000".
  const std::string seq = " FROM qm_bench.seq_1_to_";
  exec(m, "CREATE DATABASE IF NOT EXISTS qm_bench");
  // Dropping the whole database replaces a partial or differently sized earlier build.
  exec(m, "DROP DATABASE IF EXISTS " + db);
  exec(m, "CREATE DATABASE " + db);
  // employees and departments are created before dept_emp, dept_manager, titles and salaries,
  // because InnoDB needs a foreign key's referenced table to exist.
  exec(m, "CREATE TABLE " + db +
              ".employees (emp_no INT NOT NULL PRIMARY KEY, birth_date DATE NOT NULL,"
              " first_name VARCHAR(14) NOT NULL, last_name VARCHAR(16) NOT NULL,"
              " gender ENUM('M','F') NOT NULL, hire_date DATE NOT NULL) ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".departments (dept_no CHAR(4) NOT NULL PRIMARY KEY,"
              " dept_name VARCHAR(40) NOT NULL, UNIQUE KEY (dept_name)) ENGINE=InnoDB");
  for (const char* t : {"dept_emp", "dept_manager"})
    exec(m, "CREATE TABLE " + db + "." + t +
                " (emp_no INT NOT NULL, dept_no CHAR(4) NOT NULL, from_date DATE NOT NULL,"
                " to_date DATE NOT NULL, PRIMARY KEY (emp_no, dept_no), KEY (dept_no),"
                " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE,"
                " FOREIGN KEY (dept_no) REFERENCES departments (dept_no) ON DELETE CASCADE)"
                " ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".titles (emp_no INT NOT NULL, title VARCHAR(50) NOT NULL,"
              " from_date DATE NOT NULL, to_date DATE, PRIMARY KEY (emp_no, title, from_date),"
              " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE)"
              " ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".salaries (emp_no INT NOT NULL, salary INT NOT NULL, from_date DATE NOT NULL,"
              " to_date DATE NOT NULL, PRIMARY KEY (emp_no, from_date),"
              " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE)"
              " ENGINE=InnoDB");
  const std::string ns = std::to_string(n);
  // Nine departments, d001 to d009.
  exec(m, "INSERT INTO " + db +
              ".departments SELECT CONCAT('d00', seq), CONCAT('Department ', seq)" + seq + "9");
  // emp_no runs from 10001 to 10000 + n, the keys every later insert points at.
  exec(m, "INSERT INTO " + db +
              ".employees SELECT 10000 + seq, '1950-01-01' + INTERVAL seq % 5000 DAY,"
              " CONCAT('First', seq % 1000), CONCAT('Last', seq % 3000),"
              " IF(seq % 2 = 0, 'M', 'F'), '1985-01-01' + INTERVAL seq % 4000 DAY" +
              seq + ns);
  // One department per employee; 1 + seq % 9 maps seq 1 to d002 and seq 9 to d001.
  exec(m, "INSERT INTO " + db +
              ".dept_emp SELECT 10000 + seq, CONCAT('d00', 1 + seq % 9),"
              " '1985-01-01' + INTERVAL seq % 4000 DAY, '9999-01-01'" +
              seq + ns);
  // 24 managers with emp_no 10007, 10014, ..., 10168, so n must be at least 168 for their foreign
  // key to hold.
  exec(m, "INSERT INTO " + db +
              ".dept_manager SELECT 10000 + seq * 7, CONCAT('d00', 1 + seq % 9),"
              " '1985-01-01', '9999-01-01'" +
              seq + "24");
  exec(m, "INSERT INTO " + db +
              ".titles SELECT 10000 + seq, 'Staff', '1985-01-01' + INTERVAL seq % 4000 DAY,"
              " NULL" +
              seq + ns);
  // A second title for each even seq, giving n + n/2 title rows.
  exec(m, "INSERT INTO " + db +
              ".titles SELECT 10000 + seq, 'Senior Staff', '1995-01-01' + INTERVAL seq % 4000 DAY,"
              " NULL" +
              seq + ns + " WHERE seq % 2 = 0");
  // Ten salaries per employee: seq 1..10 go to emp_no 10001 with from_date years 1985 to 1994, seq
  // 11..20 to 10002, and so on. Together with the other tables this gives the 13.5 rows per
  // employee.
  exec(m, "INSERT INTO " + db +
              ".salaries SELECT 10001 + (seq - 1) DIV 10, 40000 + (seq * 7919) % 80000,"
              " '1985-01-01' + INTERVAL (seq - 1) % 10 YEAR,"
              " '1986-01-01' + INTERVAL (seq - 1) % 10 YEAR" +
              seq + std::to_string(10 * n));
  if (!views)
    return;
  // Latest from_date and to_date per employee, computed by GROUP BY.
  exec(m, "CREATE VIEW " + db +
              ".dept_emp_latest_date AS SELECT emp_no, MAX(from_date) AS from_date,"
              " MAX(to_date) AS to_date FROM " +
              db + ".dept_emp GROUP BY emp_no");
  // Joins each dept_emp row to its employee's latest dates, keeping only the rows whose from_date
  // and to_date match them.
  exec(m, "CREATE VIEW " + db +
              ".current_dept_emp AS SELECT l.emp_no, d.dept_no, l.from_date, l.to_date FROM " + db +
              ".dept_emp d JOIN " + db +
              ".dept_emp_latest_date l ON d.emp_no = l.emp_no AND d.from_date = l.from_date"
              " AND l.to_date = d.to_date");
}

}  // namespace bench
