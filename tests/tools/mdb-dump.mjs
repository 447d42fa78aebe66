// Dumps an .mdb file as JSON with the independent reader mdb-reader, so that
// tests in any language can compare what it reads with what they wrote.
//   node mdb-dump.mjs FILE [--system] [--no-rows]
// Output: {"format": ..., "tables": [{"name", "rowCount", "columns": [...],
// "rows": [[...], ...]}]}. Dates are ISO strings, binary values hex strings.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const args = process.argv.slice(2);
const file = args.find((a) => !a.startsWith("--"));
if (!file) {
  console.error("usage: node mdb-dump.mjs FILE [--system] [--no-rows]");
  process.exit(2);
}
const withSystem = args.includes("--system");
const withRows = !args.includes("--no-rows");

function plain(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return value.toISOString();
  if (Buffer.isBuffer(value)) return value.toString("hex");
  if (typeof value === "bigint") return value.toString();
  return value;
}

const reader = new MDBReader(readFileSync(file));
const names = reader.getTableNames({ normalTables: true, systemTables: withSystem });
const tables = names.map((name) => {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  const out = { name, rowCount: table.rowCount, columns };
  if (withRows) {
    out.rows = table.getData().map((row) => columns.map((c) => plain(row[c.name])));
  }
  return out;
});
process.stdout.write(JSON.stringify({ sortOrder: reader.getDefaultSortOrder(), tables }, null, 1));
process.stdout.write("\n");
