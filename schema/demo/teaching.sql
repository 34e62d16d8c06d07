-- The demo site's teaching files (the radiologist's) and its rounds
-- schedule, so that the tools open on lists that are not empty.
insert into norva_teaching_file (file_name, user_id, description) values ('Chest cases', 'radiologist', 'Plain films worth showing');
insert into norva_teaching_file (file_name, user_id, description) values ('Neuro cases', 'radiologist', '');
insert into norva_rond (rond_name, starts_at, location) values ('Tuesday chest round', '2027-01-05 08:00', 'Reading room 1');
insert into norva_rond (rond_name, starts_at, location) values ('Friday neuro round', '2027-01-08 12:30', 'Lecture hall');
