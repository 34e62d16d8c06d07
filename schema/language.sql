-- Texts of the user interface by language and message number, for the
-- numbers a language's string library lacks.
create table language (
    language varchar(25) not null,
    message_index integer not null,
    message varchar(2000),
    primary key (language, message_index)
);
