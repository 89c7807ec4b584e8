"""The login data source of the WFS session tests that write: the user anna (password "geheim") of the group
Planer, which may write through the WFS, in an SQLite file reached over the SQLite ODBC driver."""
import base64
import hashlib
import os
import sqlite3


def stored_password(password):
    """A password as the login table keeps it: "$M$1$", the salt and the digest (PBKDF2 with SHA-256 of the salt
    and the password), both in base 64."""
    salt = bytes(range(7, 7 + 12))
    digest = hashlib.pbkdf2_hmac("sha256", salt + password.encode(), b"", 100000, 32)
    return "$M$1$" + base64.b64encode(salt).decode() + base64.b64encode(digest).decode()


def make_logins(work, driver, source, driver_name):
    """The data source `source` in `work`'s odbc.ini, through the driver entry `driver_name` of `driver`."""
    db = os.path.join(work, "access.sqlite")
    c = sqlite3.connect(db)
    c.execute('CREATE TABLE "Users" ("User" VARCHAR(40), "Password" VARCHAR(100))')
    c.execute('CREATE TABLE "UserGroups" ("UserName" VARCHAR(40), "GroupName" VARCHAR(40))')
    c.execute('CREATE TABLE "UserWMSRights" ("GroupName" VARCHAR(40), "HasRight" VARCHAR(5), "HasExtRight" '
              'VARCHAR(5), "KindEntry" VARCHAR(20), "ServiceName" VARCHAR(40), "ServiceTyp" VARCHAR(20), '
              '"Param1" VARCHAR(40), "Param2" VARCHAR(40), "Param3" VARCHAR(40), "Param4" VARCHAR(40))')
    c.execute('INSERT INTO "Users" VALUES (?, ?)', ("anna", stored_password("geheim")))
    c.execute('INSERT INTO "UserGroups" VALUES (?, ?)', ("anna", "Planer"))
    c.execute('INSERT INTO "UserWMSRights" ("GroupName", "HasRight", "HasExtRight", "KindEntry", "ServiceName") '
              'VALUES (?, ?, ?, ?, ?)', ("Planer", "1", "0", "WFS", "Transaction"))
    c.commit()
    c.close()
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write("[%s]\nDontDLClose=1\nDriver=%s\n" % (driver_name, driver))
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write("[%s]\nDriver=%s\nDatabase=%s\nTimeout=5000\n" % (source, driver_name, db))
