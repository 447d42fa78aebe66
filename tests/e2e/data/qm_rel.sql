-- Foreign keys for the relationship tests: a self-reference, a composite key,
-- ON DELETE SET NULL and CASCADE, a key onto a non-unique index (InnoDB
-- allows it, Access cannot enforce it) and rows without their parent (loaded
-- with the checks off).
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS qm_rel;
CREATE DATABASE qm_rel CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE qm_rel;
SET FOREIGN_KEY_CHECKS = 0;
CREATE TABLE dept (
  id INT NOT NULL PRIMARY KEY,
  name VARCHAR(30) NOT NULL) ENGINE = InnoDB;
CREATE TABLE employee (
  id INT NOT NULL PRIMARY KEY,
  dept_id INT NULL,
  manager_id INT NULL,
  KEY by_dept (dept_id),
  KEY by_manager (manager_id),
  CONSTRAINT employee_dept FOREIGN KEY (dept_id) REFERENCES dept (id) ON DELETE SET NULL,
  CONSTRAINT employee_manager FOREIGN KEY (manager_id) REFERENCES employee (id))
  ENGINE = InnoDB;
CREATE TABLE slot (
  room INT NOT NULL,
  day INT NOT NULL,
  label VARCHAR(10),
  PRIMARY KEY (room, day)) ENGINE = InnoDB;
CREATE TABLE booking (
  id INT NOT NULL PRIMARY KEY,
  room INT NOT NULL,
  day INT NOT NULL,
  employee_id INT NOT NULL,
  CONSTRAINT booking_slot FOREIGN KEY (room, day) REFERENCES slot (room, day)
    ON DELETE CASCADE ON UPDATE CASCADE,
  CONSTRAINT booking_employee FOREIGN KEY (employee_id) REFERENCES employee (id))
  ENGINE = InnoDB;
CREATE TABLE tag (
  code VARCHAR(10) NOT NULL,
  note VARCHAR(20),
  KEY by_code (code)) ENGINE = InnoDB;
CREATE TABLE tagged (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(10),
  CONSTRAINT tagged_tag FOREIGN KEY (code) REFERENCES tag (code)) ENGINE = InnoDB;
CREATE TABLE visit (
  id INT NOT NULL PRIMARY KEY,
  dept_id INT,
  CONSTRAINT visit_dept FOREIGN KEY (dept_id) REFERENCES dept (id)) ENGINE = InnoDB;
INSERT INTO dept VALUES (1, 'Sales'), (2, 'Labs');
INSERT INTO employee VALUES (1, 1, NULL), (2, 1, 1), (3, 2, 1), (4, NULL, 3);
INSERT INTO slot VALUES (1, 1, 'a'), (1, 2, 'b'), (2, 1, 'c');
INSERT INTO booking VALUES (1, 1, 2, 2), (2, 2, 1, 3), (3, 1, 1, 4);
INSERT INTO tag VALUES ('red', 'x'), ('red', 'y'), ('blue', NULL);
INSERT INTO tagged VALUES (1, 'red'), (2, NULL);
-- Rows whose department does not exist.
INSERT INTO visit VALUES (1, 1), (2, 7), (3, NULL);
SET FOREIGN_KEY_CHECKS = 1;
