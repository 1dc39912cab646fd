USE library;
INSERT INTO books
  SET id=1, title='Война и мир', author='Толстой, Лев Николаевич', publisher='Художественная литература', year=1983, pages=1274, price=NULL;
INSERT INTO books
  SET id=2, title='Евгений Онегин: роман в стихах', author='Пушкин, Александр Сергеевич', year=1978, pages=382, price=120.50;
INSERT INTO books
  SET id=3, title='The Complete Stories', author='O\'Connor, Flannery', publisher='Farrar, Straus and Giroux', year=1971, lang='eng';
INSERT INTO books
  SET id=4, title='Мастер и Маргарита', author='Булгаков, Михаил Афанасьевич', note='Экземпляр из фонда C:\\Фонды\\Редкие\\', year=1990;
INSERT INTO books
  SET id=5, title='Стихотворения и поэмы', author='Ахматова, Анна Андреевна', year=1976, pages=558;
INSERT INTO books
  SET id=6, title='Три мушкетёра', author='Дюма, Александр', note='Перевод с франц.; серия "Библиотека приключений"', year=1977;
INSERT INTO books
  SET id=7, title='Вишнёвый сад: комедия в 4 действиях', author='Чехов, Антон Павлович', year=1904, pages=84;
INSERT INTO books
  SET id=8, title='Очерки по истории русской культуры', author='Милюков, Павел Николаевич', publisher='Прогресс', year=1993, price=350;
INSERT INTO books
  SET id=9, title='Тихий Дон', author='Шолохов, Михаил Александрович', year=1985, pages=1488;
INSERT INTO books
  SET id=10, title='Преступление и наказание', author='Достоевский, Фёдор Михайлович', year=1970, lang='rus';
INSERT INTO books
  SET id=11, title='Словарь русского языка: в 4 т. Т. 1: А–Й', publisher='Русский язык', year=1981, pages=698;
INSERT INTO books
  SET id=12, title='Герой нашего времени', author='Лермонтов, Михаил Юрьевич', year=1840, price=75.00;
