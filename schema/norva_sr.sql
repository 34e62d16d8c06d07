-- Structured-report storage: the repository configurations (the active one
-- holds 'T'), the exam templates of each modality with their documents, the
-- report objects (reports and the files they refer to, report_ref the key),
-- the links from an object to the objects it references, and the exams a
-- report is associated with.
create table norva_sr_config (
    config_ref integer not null,
    access_type varchar(64),
    host varchar(255),
    base_path varchar(255),
    cache_path varchar(255),
    zelto_report_xsl varchar(255),
    zelto_summary_xsl varchar(255),
    xhtml_to_zelto_xsl varchar(255),
    zelto_to_dicom_xsl varchar(255),
    dicom_to_zelto_xsl varchar(255),
    username varchar(64),
    password varchar(64),
    active varchar(1),
    primary key (config_ref)
);

create table norva_sr_exam (
    exam_ref integer not null,
    active varchar(1),
    modality varchar(16),
    specialty varchar(64),
    body_part varchar(64),
    exam_sub_path varchar(255),
    exam_description varchar(255),
    primary key (exam_ref)
);

create table norva_sr_document (
    document_ref integer not null,
    exam_ref integer not null,
    document_name varchar(255),
    primary key (document_ref)
);

create table norva_sr_report (
    report_ref integer not null,
    study_ref integer not null,
    config_ref integer not null,
    description varchar(255),
    object_id varchar(64),
    object_name varchar(64),
    object_format varchar(16),
    primary key (report_ref)
);

create table norva_sr_referenced_object (
    object_ref integer not null,
    referenced_object_ref integer not null,
    primary key (object_ref, referenced_object_ref)
);

create table norva_sr_map_exam (
    report_ref integer not null,
    exam_ref integer not null,
    primary key (report_ref, exam_ref)
);

-- The demo site keeps its reports on the share \\srv\sr\cache\; it needs no
-- credentials.
insert into norva_sr_config (config_ref, access_type, host, base_path, cache_path, zelto_report_xsl,
    zelto_summary_xsl, xhtml_to_zelto_xsl, zelto_to_dicom_xsl, dicom_to_zelto_xsl, username, password, active)
    values (1, '', 'srv', '\sr\', 'cache\', 'report.xsl', 'summary.xsl', 'xhtml_to_report.xsl',
    'report_to_dicom.xsl', 'dicom_to_report.xsl', '', '', 'T');

insert into norva_sr_exam (exam_ref, active, modality, specialty, body_part, exam_sub_path, exam_description)
    values (1, 'T', 'CT', 'Neuroradiology', 'HEAD', 'ct\head\', 'CT head');
insert into norva_sr_exam (exam_ref, active, modality, specialty, body_part, exam_sub_path, exam_description)
    values (2, 'T', 'MR', 'Musculoskeletal', 'KNEE', 'mr\knee\', 'MR knee');
insert into norva_sr_document (document_ref, exam_ref, document_name) values (1, 1, 'findings.xml');
insert into norva_sr_document (document_ref, exam_ref, document_name) values (2, 1, 'impression.xml');
insert into norva_sr_document (document_ref, exam_ref, document_name) values (3, 2, 'findings.xml');
