#!/usr/bin/env python3
"""Users and rights of the embedded database (run.sh's zelto.db).

  site-user.py [--database FILE] add USER LEVEL [--name NAME]
  site-user.py [--database FILE] grant LEVEL [WORD...] [--from OTHER_LEVEL]
  site-user.py [--database FILE] revoke LEVEL WORD...
  site-user.py [--database FILE] list

"add" makes the account, or gives an existing one the privilege level.
"grant" lets the level use each feature word (FEATURE_2004, PRINT,
SITE_WIZARDS, ...) on studies of every status; --from grants every word
another level holds as well. "revoke" takes words back. Each change moves
the site's change counter, so that a running station reads the rows again;
the rights a user holds are read afresh at each login. The database is
$RQ7410_ROOT/zelto.db, else ~/.rq7410/zelto.db. Values reach SQL as bound
parameters only."""
import argparse
import os
import sqlite3
import sys

CONTEXT = "DISPLAY"
# The counter every program of the site moves after changing a table the
# station keeps in memory.
COUNTER = "DATABASE_UPDATE_REF"


def default_database():
    root = os.environ.get("RQ7410_ROOT") or os.path.join(os.path.expanduser("~"), ".rq7410")
    return os.path.join(root, "zelto.db")


def changed(con):
    if con.execute("update qeb_ref_count set ref_count = ref_count + 1 where name = ?", (COUNTER,)).rowcount == 0:
        con.execute("insert into qeb_ref_count (name, ref_count) values (?, 1)", (COUNTER,))


def add(con, user, level, full_name):
    if len(user) > 64 or not user.strip():
        sys.exit("site-user.py: a user id is 1 to 64 characters")
    if con.execute("update dare_user set privilege_level = ? where user_id = ?", (level, user)).rowcount == 0:
        con.execute("insert into dare_user (user_id, user_name, privilege_level) values (?, ?, ?)",
                    (user, full_name or user, level))


def grant(con, level, words, source):
    if source:
        words = list(words) + [r[0] for r in con.execute(
            "select operation from dare_privileges where privilege_level = ? and context = ?", (source, CONTEXT))]
        if not words:
            sys.exit("site-user.py: level %s holds no words to grant" % source)
    for word in dict.fromkeys(words):
        con.execute("delete from dare_privileges where privilege_level = ? and context = ? and operation = ?",
                    (level, CONTEXT, word))
        con.execute("insert into dare_privileges (privilege_level, context, operation, study_open, study_new, "
                    "study_dictated, study_reported, study_approved, cached_only) "
                    "values (?, ?, ?, 'T', 'T', 'T', 'T', 'T', 'T')", (level, CONTEXT, word))


def revoke(con, level, words):
    for word in words:
        con.execute("delete from dare_privileges where privilege_level = ? and context = ? and operation = ?",
                    (level, CONTEXT, word))


def main():
    a = argparse.ArgumentParser(description="Users and rights of the embedded database.")
    a.add_argument("--database", default=default_database())
    sub = a.add_subparsers(dest="command", required=True)
    p = sub.add_parser("add")
    p.add_argument("user")
    p.add_argument("level")
    p.add_argument("--name")
    p = sub.add_parser("grant")
    p.add_argument("level")
    p.add_argument("words", nargs="*")
    p.add_argument("--from", dest="source")
    p = sub.add_parser("revoke")
    p.add_argument("level")
    p.add_argument("words", nargs="+")
    sub.add_parser("list")
    args = a.parse_args()
    if not os.path.isfile(args.database):
        sys.exit("site-user.py: no database %s (bash scripts/run.sh makes it)" % args.database)
    con = sqlite3.connect(args.database)
    with con:
        if args.command == "add":
            add(con, args.user, args.level, args.name)
        elif args.command == "grant":
            if not args.words and not args.source:
                sys.exit("site-user.py: grant needs feature words or --from LEVEL")
            grant(con, args.level, args.words, args.source)
        elif args.command == "revoke":
            revoke(con, args.level, args.words)
        if args.command != "list":
            changed(con)
    for user, level in con.execute("select user_id, privilege_level from dare_user order by user_id"):
        words = con.execute("select count(*) from dare_privileges where privilege_level = ? and context = ?",
                            (level, CONTEXT)).fetchone()[0]
        print("%s: level %s, %d feature words" % (user, level, words))
    con.close()


if __name__ == "__main__":
    main()
