/* Sample rows for demos and screenshots: a few drawees, pending and settled operations
   and their titles. One title names a drawee that is not in SACADOS: the titles grid
   shows it with an empty name.
     scripts/create-db.sh /path/to/file.fdb db/sample-data.sql                          */

INSERT INTO sacados (codigo, nome) VALUES (501, 'Comercial Andrade Ltda');
INSERT INTO sacados (codigo, nome) VALUES (502, 'Distribuidora Serra Azul S/A');
INSERT INTO sacados (codigo, nome) VALUES (503, 'Mercado Bom Preço Eireli');
INSERT INTO sacados (codigo, nome) VALUES (504, 'Ferragens São Jorge ME');
INSERT INTO sacados (codigo, nome) VALUES (505, 'Têxtil Paraná Indústria Ltda');

INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, additions_id, titles_count,
    titles_total, status, created_at, updated_at, deleted_at, tax_document)
VALUES (7101, '0c5e3a52-7d1f-4c43-9d7e-1f6f3c2b8a01', 12, 340, 9001, 3, 15480.75, 'P',
    '2024-03-04 09:12:00', '2024-03-04 09:12:00', '', '12345678000195');
INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, additions_id, titles_count,
    titles_total, status, created_at, updated_at, deleted_at, tax_document)
VALUES (7102, '5b8f2d10-3e4a-4a7b-8c55-2a9e6d1f4b02', 12, 340, 9002, 2, 8230.00, 'P',
    '2024-03-05 14:40:00', '2024-03-05 14:40:00', '', '12345678000195');
INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, additions_id, titles_count,
    titles_total, status, created_at, updated_at, deleted_at, tax_document)
VALUES (7103, 'a1d4c7e9-6b2f-4f18-9e03-7c4b5a6d8e03', 12, 340, 9003, 4, 41275.40, 'P',
    '2024-03-07 10:05:00', '2024-03-07 10:05:00', '', '12345678000195');
INSERT INTO operacoes_aditivos (id, uuid, company_id, merchants_id, additions_id, titles_count,
    titles_total, status, created_at, updated_at, deleted_at, tax_document)
VALUES (7090, 'e7f0b3a8-2c6d-4e91-a5b4-3d8c9f1e2a90', 12, 340, 8990, 1, 2100.00, 'L',
    '2024-02-20 16:30:00', '2024-02-22 11:00:00', '', '12345678000195');

INSERT INTO operacoes_titulos VALUES (880101, 'f1a0c2d3-0001-4e5f-8a9b-0c1d2e3f4a01', 12, 340,
    9001, 501, 7101, 5230.50, 5230.50, 'São Paulo/SP', '341', '0421', '12345-6', '10231',
    '2', 'D', 'A', '', '2024-04-03', '2024-03-04', '2024-03-04 09:12:00',
    '2024-03-04 09:12:00', '', '11222333000181');
INSERT INTO operacoes_titulos VALUES (880102, 'f1a0c2d3-0002-4e5f-8a9b-0c1d2e3f4a02', 12, 340,
    9001, 502, 7101, 7900.25, 7900.25, 'Curitiba/PR', '237', '1830', '98765-0', '10232',
    '2', 'D', 'A', '', '2024-04-18', '2024-03-04', '2024-03-04 09:12:00',
    '2024-03-04 09:12:00', '', '22333444000262');
INSERT INTO operacoes_titulos VALUES (880103, 'f1a0c2d3-0003-4e5f-8a9b-0c1d2e3f4a03', 12, 340,
    9001, 599, 7101, 2350.00, 2350.00, 'Santos/SP', '001', '3077', '40400-1', '10233',
    '2', 'C', 'A', '', '2024-05-03', '2024-03-04', '2024-03-04 09:12:00',
    '2024-03-04 09:12:00', '', '33444555000262');
INSERT INTO operacoes_titulos VALUES (880201, 'f1a0c2d3-0004-4e5f-8a9b-0c1d2e3f4a04', 12, 340,
    9002, 503, 7102, 4115.00, 4115.00, 'Belo Horizonte/MG', '104', '0612', '55510-2', '20411',
    '3', 'D', 'A', '', '2024-04-10', '2024-03-05', '2024-03-05 14:40:00',
    '2024-03-05 14:40:00', '', '44555666000181');
INSERT INTO operacoes_titulos VALUES (880202, 'f1a0c2d3-0005-4e5f-8a9b-0c1d2e3f4a05', 12, 340,
    9002, 504, 7102, 4115.00, 4115.00, 'Campinas/SP', '341', '0421', '12345-6', '20412',
    '3', 'D', 'A', '', '2024-05-10', '2024-03-05', '2024-03-05 14:40:00',
    '2024-03-05 14:40:00', '', '55666777000262');
INSERT INTO operacoes_titulos VALUES (880301, 'f1a0c2d3-0006-4e5f-8a9b-0c1d2e3f4a06', 12, 340,
    9003, 505, 7103, 12800.00, 12800.00, 'Maringá/PR', '748', '0815', '77001-9', '30120',
    '2', 'D', 'A', '', '2024-04-08', '2024-03-07', '2024-03-07 10:05:00',
    '2024-03-07 10:05:00', '', '66777888000181');
INSERT INTO operacoes_titulos VALUES (880302, 'f1a0c2d3-0007-4e5f-8a9b-0c1d2e3f4a07', 12, 340,
    9003, 501, 7103, 9675.40, 9675.40, 'São Paulo/SP', '341', '0421', '12345-6', '30121',
    '2', 'D', 'A', '', '2024-04-22', '2024-03-07', '2024-03-07 10:05:00',
    '2024-03-07 10:05:00', '', '11222333000181');
INSERT INTO operacoes_titulos VALUES (880303, 'f1a0c2d3-0008-4e5f-8a9b-0c1d2e3f4a08', 12, 340,
    9003, 502, 7103, 10400.00, 10400.00, 'Curitiba/PR', '237', '1830', '98765-0', '30122',
    '2', 'C', 'A', '', '2024-05-07', '2024-03-07', '2024-03-07 10:05:00',
    '2024-03-07 10:05:00', '', '22333444000262');
INSERT INTO operacoes_titulos VALUES (880304, 'f1a0c2d3-0009-4e5f-8a9b-0c1d2e3f4a09', 12, 340,
    9003, 503, 7103, 8400.00, 8400.00, 'Belo Horizonte/MG', '104', '0612', '55510-2', '30123',
    '2', 'D', 'A', '', '2024-05-21', '2024-03-07', '2024-03-07 10:05:00',
    '2024-03-07 10:05:00', '', '44555666000181');
INSERT INTO operacoes_titulos VALUES (889001, 'f1a0c2d3-0010-4e5f-8a9b-0c1d2e3f4a10', 12, 340,
    8990, 504, 7090, 2100.00, 0, 'Campinas/SP', '341', '0421', '12345-6', '89001',
    '2', 'D', 'L', '2024-02-22', '2024-03-20', '2024-02-20', '2024-02-20 16:30:00',
    '2024-02-22 11:00:00', '', '55666777000262');
