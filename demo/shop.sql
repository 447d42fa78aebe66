-- The demo database: a small shop with customers, products and orders.
-- It has dates, money, text in several languages and a picture in a BLOB,
-- so that the converted Access file shows each kind of value.
DROP DATABASE IF EXISTS shop;
CREATE DATABASE shop CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE shop;

CREATE TABLE customers (
  customer_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  name VARCHAR(100) NOT NULL,
  city VARCHAR(60),
  country CHAR(2) NOT NULL DEFAULT 'GB',
  email VARCHAR(120),
  joined DATE NOT NULL,
  vip TINYINT(1) NOT NULL DEFAULT 0,
  PRIMARY KEY (customer_id),
  UNIQUE KEY uq_customers_email (email),
  KEY ix_customers_name (name)
) ENGINE=InnoDB;

CREATE TABLE products (
  product_id SMALLINT UNSIGNED NOT NULL AUTO_INCREMENT,
  sku CHAR(8) NOT NULL,
  title VARCHAR(80) NOT NULL,
  description TEXT,
  price DECIMAL(10,2) NOT NULL,
  weight_kg FLOAT,
  in_stock INT NOT NULL DEFAULT 0,
  picture BLOB,
  PRIMARY KEY (product_id),
  UNIQUE KEY uq_products_sku (sku)
) ENGINE=InnoDB;

CREATE TABLE orders (
  order_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  customer_id INT UNSIGNED NOT NULL,
  ordered_at DATETIME NOT NULL,
  shipped_on DATE,
  status ENUM('new','paid','shipped','cancelled') NOT NULL DEFAULT 'new',
  note VARCHAR(255),
  PRIMARY KEY (order_id),
  KEY ix_orders_customer (customer_id),
  CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (customer_id)
) ENGINE=InnoDB;

CREATE TABLE order_items (
  order_id INT UNSIGNED NOT NULL,
  line_no TINYINT UNSIGNED NOT NULL,
  product_id SMALLINT UNSIGNED NOT NULL,
  quantity SMALLINT NOT NULL DEFAULT 1,
  unit_price DECIMAL(10,2) NOT NULL,
  PRIMARY KEY (order_id, line_no),
  KEY ix_items_product (product_id),
  CONSTRAINT fk_items_order FOREIGN KEY (order_id) REFERENCES orders (order_id),
  CONSTRAINT fk_items_product FOREIGN KEY (product_id) REFERENCES products (product_id)
) ENGINE=InnoDB;

INSERT INTO customers (name, city, country, email, joined, vip) VALUES
  ('Ada Lovelace', 'London', 'GB', 'ada@example.org', '2019-03-14', 1),
  ('José Álvarez', 'Sevilla', 'ES', 'jose@example.es', '2020-07-01', 0),
  ('Zoë Müller', 'Zürich', 'CH', 'zoe@example.ch', '2021-01-20', 0),
  ('Кирилл Смирнов', 'Москва', 'RU', 'kirill@example.ru', '2021-11-05', 1),
  ('山田 花子', '東京', 'JP', 'hanako@example.jp', '2022-04-01', 0),
  ('Søren Kierkegaard', 'København', 'DK', NULL, '2023-02-28', 0);

INSERT INTO products (sku, title, description, price, weight_kg, in_stock, picture) VALUES
  ('TEA-0001', 'Earl Grey tea, 250 g', 'Black tea with bergamot.', 6.50, 0.25, 120, X'89504e470d0a1a0a0000000d4948445200000010000000100802000000909168360000001649444154789c6338a1a141126218d530aa61f86a00007c331810f8f8ebd20000000049454e44ae426082'),
  ('MUG-0002', 'Crème brûlée mug', 'Stoneware, 350 ml. Lavable au lave-vaisselle.', 12.90, 0.4, 35, X'89504e470d0a1a0a0000000d4948445200000010000000100802000000909168360000001649444154789c63d0586043126218d530aa61f86a00002662041057b1683f0000000049454e44ae426082'),
  ('PEN-0003', 'Füllfederhalter', 'Fountain pen with a steel nib.', 49.00, 0.03, 8, X'89504e470d0a1a0a0000000d4948445200000010000000100802000000909168360000001649444154789c6390b33941126218d530aa61f86a000083052210f63c33290000000049454e44ae426082'),
  ('BOOK-004', 'Война и мир', 'Roman-épopée, 4 volumes.', 1234.56, 2.1, 2, NULL),
  ('CARD-005', 'Gift card', NULL, 0.00, NULL, 0, NULL);

INSERT INTO orders (customer_id, ordered_at, shipped_on, status, note) VALUES
  (1, '2024-01-05 09:30:00', '2024-01-06', 'shipped', 'Leave at the door'),
  (2, '2024-02-14 18:45:12', NULL, 'paid', '¡Gracias!'),
  (4, '2024-03-01 07:00:00', '2024-03-03', 'shipped', 'Позвонить перед доставкой'),
  (5, '2024-03-09 12:00:00', NULL, 'new', 'ギフト包装をお願いします'),
  (1, '2024-04-30 23:59:59', NULL, 'cancelled', NULL);

INSERT INTO order_items (order_id, line_no, product_id, quantity, unit_price) VALUES
  (1, 1, 1, 2, 6.50), (1, 2, 2, 1, 12.90),
  (2, 1, 3, 1, 49.00),
  (3, 1, 4, 1, 1234.56), (3, 2, 1, 4, 6.00),
  (4, 1, 2, 2, 12.90),
  (5, 1, 5, 1, 0.00);
