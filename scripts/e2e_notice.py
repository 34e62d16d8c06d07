"""The demographics notice on the running station: a study stored with
unverified demographics shows the station's warning box the first time it
is shown, and not when it is shown again; a verified study shows none
(files stored by hand are stored verified: the archive marks the one
unverified after its store). The
box is found by its window's name on the X display (xdotool), grabbed, and
dismissed with Enter. Every other study the run stores is verified as it
is stored (a trigger of the run's database), as a site's registration
would verify it."""
import os
import subprocess
import time

import e2e as E

UNVERIFIED = "1.2.7410.111.9"
VERIFIED = "1.2.7410.111.8"
TITLE = "^Information$"
# Shown as the user the series link scenario before this one logged in (the
# station keeps its user: another user's show would leave it unchanged).
USER = "e2e_link"


def verify_stored_studies(con, kind):
    """Studies stored into con are verified (and read, when stored without
    a status, so that what each shows follows from its status as before),
    but the unverified one."""
    unset = "(coalesce(new.date_time_verified, -1) < 0 or coalesce(new.status, '') = '') and " \
            "coalesce(new.study_uid, '') <> '%s'" % UNVERIFIED
    if kind == "pg":
        con.execute("create function e2e_verified() returns trigger language plpgsql as $$ begin if %s then "
                    "new.date_time_verified := greatest(coalesce(new.date_time_verified, 0), 0); "
                    "new.status := coalesce(nullif(new.status, ''), 'R'); end if; return new; end $$" % unset)
        con.execute("create trigger e2e_verified before insert or update on dare_study for each row "
                    "execute function e2e_verified()")
        return
    for event in ("insert", "update"):
        con.execute("create trigger \"e2e_verified %s\" after %s on dare_study when %s begin "
                    "update dare_study set date_time_verified = max(coalesce(date_time_verified, 0), 0), "
                    "status = coalesce(nullif(status, ''), 'R') where study_ref = new.study_ref; end"
                    % (event, event, unset))


def boxes(s):
    """The ids of the shown windows named as the notice is."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=s.env,
                          capture_output=True, text=True)
    return done.stdout.split()


def box_within(s, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if boxes(s):
            return True
        time.sleep(0.2)
    return False


def checks(s, listener, pointer):
    """The faults found, each a line."""
    bad = []
    folder = os.path.join(s.folder, "notice")
    os.makedirs(folder, exist_ok=True)
    files = {}
    for uid, label in ((VERIFIED, "verified"), (UNVERIFIED, "unverified")):
        files[uid] = os.path.relpath(E.write_ramp(folder, label, "CT", "E2E^NOTICE^" + label.upper(),
                                                  "E2E-111-" + label, uid, "20240105", "101010", 64), s.folder)
    # A file given by hand is stored verified: the archive marks this one's
    # study unverified before it is first shown.
    s.store("--user", USER, files[UNVERIFIED])
    s.db.execute("update dare_study set date_time_verified = null where study_uid = ?", (UNVERIFIED,))
    rows = s.db.query("select count(*) from dare_study where study_uid like '1.2.7410.%%' and study_uid <> '%s' "
                      "and (date_time_verified is null or date_time_verified < 0)" % UNVERIFIED)
    if rows and int(rows[0]) != 0:
        bad.append("%s studies stored before the notice's are unverified" % rows[0])
    # Verified, unverified (the box), then both again (no box: the
    # unverified study was warned about once).
    for uid, want in ((VERIFIED, False), (UNVERIFIED, True), (VERIFIED, False), (UNVERIFIED, False)):
        label = "verified" if uid == VERIFIED else "unverified"
        s.show("--user", USER, files[uid])
        if want:
            if not box_within(s, 30):
                bad.append("the unverified study was shown without the notice")
                fault = listener.heard_display_up("the unverified study")
                if fault:
                    bad.append(fault)
                continue
            s.grab_path("notice-box")
            # The box is modal: Return answers it once it holds the focus,
            # tried until it is gone.
            deadline = time.time() + 30
            while boxes(s) and time.time() < deadline:
                pointer.keys("Return")
                time.sleep(0.25)
            if boxes(s):
                bad.append("Enter left the notice on the screen")
        fault = listener.heard_display_up("the %s study" % label)
        if fault:
            bad.append(fault)
            continue
        # The notice is shown while the study is, before the display is up.
        if not want and boxes(s):
            bad.append("the %s study was shown with a notice" % label)
            pointer.keys("Return")
    s.grab_path("notice-after")
    return bad
