#!/usr/bin/env python3
"""The fair peer of the FTP intake over TLS: Python's ftplib on one passive
connection with the data channel protected, as the service asks it. One
listing of the folder, then each file taken to OUT and deleted on the server.

    ftplib_take_delete.py HOST PORT FOLDER CA_FILE OUT

The account comes from FETCH_USER and FETCH_PASSWORD, kept off the command
line. Prints the number of files taken.
"""

import ftplib
import os
import ssl
import sys


def main():
    host, port, folder, ca_file, out = sys.argv[1:6]
    context = ssl.create_default_context(cafile=ca_file)
    ftp = ftplib.FTP_TLS(context=context)
    ftp.connect(host, int(port))
    ftp.login(os.environ["FETCH_USER"], os.environ["FETCH_PASSWORD"])
    ftp.prot_p()
    ftp.cwd(folder)
    names = [name for name in ftp.nlst() if name not in (".", "..")]
    for name in names:
        with open(os.path.join(out, name), "wb") as f:
            ftp.retrbinary("RETR " + name, f.write)
        ftp.delete(name)
    ftp.quit()
    print(len(names))


if __name__ == "__main__":
    main()
