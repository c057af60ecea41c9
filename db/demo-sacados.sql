/* The drawees of the demo service's sample assignors (buyers_id 1001 to 1005). The
   service also sends one title of drawee 1999, which is not here, so the titles grid
   leaves it out.
     scripts/create-db.sh /path/to/file.fdb db/demo-sacados.sql                          */

INSERT INTO sacados (codigo, nome) VALUES (1001, 'Comercial Andrade Ltda');
INSERT INTO sacados (codigo, nome) VALUES (1002, 'Distribuidora Serra Azul S/A');
INSERT INTO sacados (codigo, nome) VALUES (1003, 'Mercado Bom Preço Eireli');
INSERT INTO sacados (codigo, nome) VALUES (1004, 'Ferragens São Jorge ME');
INSERT INTO sacados (codigo, nome) VALUES (1005, 'Têxtil Paraná Indústria Ltda');
