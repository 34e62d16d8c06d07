// The rights that writes of what others share or own need: site and
// privilege-level wizards, the site's hanging protocols, deleting images,
// other users' markup. Each is named by the operating mode that carries it.
// A tool mode without a feature of its own is open to everyone; a write
// never is: it goes ahead only when the user's privilege level is granted
// the mode's feature, and no row, no feature, no user, or rights that cannot
// be read all refuse it with one line naming the user and the write.
#pragma once
#include <cstdint>

class access_study_view;

enum write_right_mode : int32_t {
    WRITE_RIGHT_DELETE_IMAGES = 33,
    WRITE_RIGHT_PRIVILEGE_WIZARDS = 109,
    WRITE_RIGHT_SITE_WIZARDS = 110,
    WRITE_RIGHT_SITE_HANGING_PROTOCOLS = 133,
    WRITE_RIGHT_OTHERS_MARKUP = 147,
};
// The bit of the site hanging protocols' feature word that grants editing
// (RIGHT_CACHED_ONLY of access_control.h).
enum { WRITE_RIGHT_SITE_HANGING_MASK = 32 };

// The feature a write of the mode needs: the tool table's for the mode,
// else the write's own; null for a mode that carries no write.
const char* write_right_feature(int32_t mode);

// 1 when the user may make the write (what: "change site wizards"): the
// feature word has a bit of the mask; else 0 after one error line under
// name.
int check_write_right(const char* name, int32_t mode, int32_t mask, const char* what);
// The same on a study: the bit of its status; a null study refuses.
int check_write_right(const char* name, int32_t mode, const access_study_view* study, const char* what);
