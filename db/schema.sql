/* The three tables the program relies on: the operations (aditivos) and their titles
   received from the web service, and the drawees (sacados) whose names the titles grid
   shows. Used by the demo and the tests to create databases of their own:
     scripts/create-db.sh /path/to/file.fdb                                             */

CREATE TABLE operacoes_aditivos (
    id            INTEGER NOT NULL,
    uuid          VARCHAR(40) NOT NULL,
    company_id    INTEGER,
    merchants_id  INTEGER,
    additions_id  INTEGER,
    titles_count  INTEGER,
    titles_total  DOUBLE PRECISION,
    status        VARCHAR(1),
    created_at    VARCHAR(40),
    updated_at    VARCHAR(40),
    deleted_at    VARCHAR(40),
    tax_document  VARCHAR(30),
    CONSTRAINT pk_operacoes_aditivos PRIMARY KEY (id)
);

CREATE TABLE operacoes_titulos (
    id                INTEGER NOT NULL,
    uuid              VARCHAR(40) NOT NULL,
    company_id        INTEGER,
    merchants_id      INTEGER,
    additions_id      INTEGER,
    buyers_id         INTEGER,
    operations_id     INTEGER,
    total             DOUBLE PRECISION,
    balance           DOUBLE PRECISION,
    localization      VARCHAR(20),
    bank_number       VARCHAR(3),
    bank_agency       VARCHAR(5),
    bank_account      VARCHAR(15),
    our_number        VARCHAR(5),
    days_compensation VARCHAR(3),
    title_type        VARCHAR(1),
    status            VARCHAR(1),
    payment_date      VARCHAR(40),
    due_date          VARCHAR(40),
    published_date    VARCHAR(40),
    created_at        VARCHAR(40),
    updated_at        VARCHAR(40),
    deleted_at        VARCHAR(40),
    tax_document      VARCHAR(30),
    CONSTRAINT pk_operacoes_titulos PRIMARY KEY (id)
);

CREATE INDEX ix_operacoes_titulos_operation ON operacoes_titulos (operations_id);

CREATE TABLE sacados (
    codigo INTEGER NOT NULL,
    nome   VARCHAR(40),
    CONSTRAINT pk_sacados PRIMARY KEY (codigo)
);

COMMIT;
