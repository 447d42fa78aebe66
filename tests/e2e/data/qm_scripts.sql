-- Text of every script in indexed columns, in table and column names and in
-- values: Access 2000 keeps every character (and every index), Access 95/97
-- holds what Windows converts each text to in code page 1252. Unique keys
-- stay unique after that conversion (each holds its number), and names keep
-- different lengths, so that no two become the same name. Loaded once per
-- server by the tests.
SET NAMES utf8mb4;
DROP DATABASE IF EXISTS qm_scripts;
CREATE DATABASE qm_scripts CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
USE qm_scripts;

CREATE TABLE qm_scripts.mixed_scripts (
  id INT NOT NULL PRIMARY KEY,
  txt VARCHAR(100) NOT NULL,
  note VARCHAR(255),
  body TEXT,
  UNIQUE KEY uq_txt (txt),
  KEY by_note (note),
  KEY by_note_id (note, id));
INSERT INTO qm_scripts.mixed_scripts VALUES
  (1, 'Latin 1 café naïve Straße', 'café', 'Grüße, Ærø, Œuvre €5'),
  (2, 'Greek 2 Ελληνικά', 'Ελληνικά', 'Αθήνα Ωμέγα'),
  (3, 'Cyrillic 3 Москва', 'Москва', 'Привет мир'),
  (4, 'Hebrew 4 עברית', 'עברית', 'שלום'),
  (5, 'Arabic 5 العربية', 'العربية', 'مرحبا'),
  (6, 'CJK 6 中文字符', '中文', '日本語のテキスト'),
  (7, 'Hangul 7 한국어', '한국어', '안녕하세요'),
  (8, 'Kana 8 カタカナ ｶﾀｶﾅ ひらがな', 'カタカナ', 'ｶﾀｶﾅ'),
  (9, CONCAT('Combining 9 e', _utf8mb4 0xCC81, ' a', _utf8mb4 0xCC80), CONCAT(_utf8mb4 0xCC81, 'e'), NULL),
  (10, CONCAT('Ignored 10 a', _utf8mb4 0xE2808B, 'b', _utf8mb4 0xE2808D), 'zero width', NULL),
  (11, CONCAT('Control 11 x', CHAR(1), 'y-z'), CONCAT('tab', CHAR(9), 'end'), NULL),
  (12, 'Emoji 12 😀🎉', '😀', REPEAT('😀', 40)),
  (13, 'Turkish 13 Bakı İstanbul ıslak', 'Bakı', 'ılık'),
  (14, 'Azerbaijani 14 Əli ə', 'ə', 'Şəki'),
  (15, 'Symbols 15 ∞ ┌─┐ │ └─┘ Ａｂｃ', '∞', '┼'),
  (16, 'Polish 16 Łódź Żółć', 'Łódź', 'Gdańsk'),
  (17, 'Undefined 17', CONCAT('c1 ', _utf8mb4 0xC281, _utf8mb4 0xC28D), NULL),
  (18, 'Long 18 ', REPEAT('中', 250), REPEAT('Ω', 3000)),
  (19, 'Plain 19', NULL, NULL);

CREATE TABLE qm_scripts.`города` (
  `ид` INT NOT NULL PRIMARY KEY,
  `название` VARCHAR(100) NOT NULL,
  `страна` VARCHAR(50),
  UNIQUE KEY `уникальный` (`название`),
  KEY `по_стране` (`страна`, `название`));
INSERT INTO qm_scripts.`города` VALUES
  (1, 'Москва 1', 'Россия'), (2, 'Київ 2', 'Україна'), (3, 'Αθήνα 3', 'Ελλάδα'),
  (4, 'Bakı 4', 'Azərbaycan'), (5, 'İzmir 5', 'Türkiye'), (6, '東京 6', '日本'),
  (7, 'Paris 7', 'France');

CREATE TABLE qm_scripts.`表格` (
  `编号` INT NOT NULL PRIMARY KEY,
  `姓名字段` VARCHAR(40),
  KEY `索引` (`姓名字段`));
INSERT INTO qm_scripts.`表格` VALUES (1, '王小明'), (2, '李华'), (3, '김철수'), (4, NULL);

CREATE TABLE qm_scripts.`Ελληνικά` (
  `κλειδί` VARCHAR(40) NOT NULL,
  `αριθμός` INT NOT NULL,
  `τιμή` TEXT,
  PRIMARY KEY (`κλειδί`, `αριθμός`));
INSERT INTO qm_scripts.`Ελληνικά` VALUES
  ('άλφα', 1, 'πρώτο'), ('άλφα', 2, 'δεύτερο'), ('βήτα', 3, NULL), ('alpha', 1, 'Latin');

CREATE TABLE qm_scripts.many_changed (
  id INT NOT NULL PRIMARY KEY,
  city VARCHAR(40) NOT NULL,
  KEY by_city (city));
INSERT INTO qm_scripts.many_changed
  SELECT seq, CONCAT('Bakı ', seq) FROM seq_1_to_40;
