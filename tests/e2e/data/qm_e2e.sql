-- The end-to-end tests' own small database: names Access refuses, a key that
-- Access (which compares text without regard to case) finds duplicated, a
-- table without keys for merging. Loaded once per server by the tests.
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS qm_e2e;
CREATE DATABASE qm_e2e CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE TABLE qm_e2e.codes (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(10) COLLATE utf8mb4_bin NOT NULL,
  UNIQUE KEY uq_code (code));
INSERT INTO qm_e2e.codes VALUES (1, 'abc'), (2, 'ABC'), (3, 'x');
CREATE TABLE qm_e2e.customers (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  KEY by_name (name));
INSERT INTO qm_e2e.customers VALUES (1, 'Ada'), (2, 'Grace'), (3, 'Edsger');
CREATE TABLE qm_e2e.notes (body VARCHAR(20));
INSERT INTO qm_e2e.notes VALUES ('one'), ('two');
CREATE TABLE qm_e2e.`price.list` (id INT NOT NULL PRIMARY KEY, `a]b` VARCHAR(5), ` lead` INT);
INSERT INTO qm_e2e.`price.list` VALUES (1, 'x', 2);
CREATE TABLE qm_e2e.price_list (id INT NOT NULL PRIMARY KEY);
