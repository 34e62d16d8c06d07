-- Symbolic names of the UIDs that device services name (dtk_device_service
-- refers to them by uid_title).
create table dtk_uid (
    uid_title varchar(64) not null,
    uid_value varchar(64) not null,
    primary key (uid_title)
);

insert into dtk_uid (uid_title, uid_value) values ('VERIFICATION', '1.2.840.10008.1.1');
insert into dtk_uid (uid_title, uid_value) values ('IMPLICIT_VR_LITTLE_ENDIAN', '1.2.840.10008.1.2');
insert into dtk_uid (uid_title, uid_value) values ('EXPLICIT_VR_LITTLE_ENDIAN', '1.2.840.10008.1.2.1');
insert into dtk_uid (uid_title, uid_value) values ('EXPLICIT_VR_BIG_ENDIAN', '1.2.840.10008.1.2.2');
insert into dtk_uid (uid_title, uid_value) values ('JPEG_BASELINE', '1.2.840.10008.1.2.4.50');
insert into dtk_uid (uid_title, uid_value) values ('JPEG_EXTENDED', '1.2.840.10008.1.2.4.51');
insert into dtk_uid (uid_title, uid_value) values ('JPEG_LOSSLESS_FIRST_ORDER', '1.2.840.10008.1.2.4.70');
insert into dtk_uid (uid_title, uid_value) values ('RLE_LOSSLESS', '1.2.840.10008.1.2.5');
insert into dtk_uid (uid_title, uid_value) values ('BASIC_STUDY_CONTENT_NOTIFICATION', '1.2.840.10008.1.9');
insert into dtk_uid (uid_title, uid_value) values ('STUDY_COMPONENT_MANAGEMENT', '1.2.840.10008.3.1.2.3.2');
insert into dtk_uid (uid_title, uid_value) values ('MODALITY_PERFORMED_PROCEDURE_STEP', '1.2.840.10008.3.1.2.3.3');
insert into dtk_uid (uid_title, uid_value) values ('COMPUTED_RADIOGRAPHY_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.1');
insert into dtk_uid (uid_title, uid_value) values ('DIGITAL_XRAY_IMAGE_STORAGE_PRESENTATION', '1.2.840.10008.5.1.4.1.1.1.1');
insert into dtk_uid (uid_title, uid_value) values ('CT_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.2');
insert into dtk_uid (uid_title, uid_value) values ('ULTRASOUND_MULTIFRAME_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.3.1');
insert into dtk_uid (uid_title, uid_value) values ('MR_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.4');
insert into dtk_uid (uid_title, uid_value) values ('NUCLEAR_MEDICINE_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.20');
insert into dtk_uid (uid_title, uid_value) values ('ULTRASOUND_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.6.1');
insert into dtk_uid (uid_title, uid_value) values ('SECONDARY_CAPTURE_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.7');
insert into dtk_uid (uid_title, uid_value) values ('XRAY_ANGIOGRAPHIC_IMAGE_STORAGE', '1.2.840.10008.5.1.4.1.1.12.1');
insert into dtk_uid (uid_title, uid_value) values ('GRAYSCALE_SOFTCOPY_PRESENTATION_STATE_STORAGE', '1.2.840.10008.5.1.4.1.1.11.1');
insert into dtk_uid (uid_title, uid_value) values ('BASIC_TEXT_SR_STORAGE', '1.2.840.10008.5.1.4.1.1.88.11');
insert into dtk_uid (uid_title, uid_value) values ('ENHANCED_SR_STORAGE', '1.2.840.10008.5.1.4.1.1.88.22');
insert into dtk_uid (uid_title, uid_value) values ('COMPREHENSIVE_SR_STORAGE', '1.2.840.10008.5.1.4.1.1.88.33');
insert into dtk_uid (uid_title, uid_value) values ('PATIENT_ROOT_QR_FIND', '1.2.840.10008.5.1.4.1.2.1.1');
insert into dtk_uid (uid_title, uid_value) values ('PATIENT_ROOT_QR_MOVE', '1.2.840.10008.5.1.4.1.2.1.2');
insert into dtk_uid (uid_title, uid_value) values ('STUDY_ROOT_QR_FIND', '1.2.840.10008.5.1.4.1.2.2.1');
insert into dtk_uid (uid_title, uid_value) values ('STUDY_ROOT_QR_MOVE', '1.2.840.10008.5.1.4.1.2.2.2');
insert into dtk_uid (uid_title, uid_value) values ('PATIENT_STUDY_ONLY_QR_FIND', '1.2.840.10008.5.1.4.1.2.3.1');
insert into dtk_uid (uid_title, uid_value) values ('PATIENT_STUDY_ONLY_QR_MOVE', '1.2.840.10008.5.1.4.1.2.3.2');
insert into dtk_uid (uid_title, uid_value) values ('MODALITY_WORKLIST_FIND', '1.2.840.10008.5.1.4.31');
insert into dtk_uid (uid_title, uid_value) values ('MEDIA_STORAGE_DIRECTORY_STORAGE', '1.2.840.10008.1.3.10');
