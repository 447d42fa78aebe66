-- A database too large for a small disk: 48 texts of 64,000 characters
-- (about 6 MB in an Access 2000 file, which keeps such long texts in UCS-2),
-- made by the server from these few lines. Loaded once per server by the
-- tests.
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS qm_e2e_bulk;
CREATE DATABASE qm_e2e_bulk CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE TABLE qm_e2e_bulk.pages (
  id INT NOT NULL PRIMARY KEY,
  body MEDIUMTEXT NOT NULL);
INSERT INTO qm_e2e_bulk.pages
  SELECT a.n * 8 + b.n, REPEAT(CHAR(65 + (a.n * 8 + b.n) % 26), 64000)
  FROM (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3
        UNION ALL SELECT 4 UNION ALL SELECT 5) AS a
  CROSS JOIN (SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3
              UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7) AS b;
