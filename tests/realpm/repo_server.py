# A local HTTP server for the package script tests: serves a folder on loopback, and
# can answer 404 for one file or stall on it (accept the request, send nothing) to
# show how the managers cope with a mirror that misbehaves.
#   python3 repo_server.py FOLDER PORT_FILE [--missing NAME] [--stall NAME]
# NAME is the last part of a path. The port it listens on is written to PORT_FILE.
import argparse
import functools
import http.server
import os
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("port_file")
    parser.add_argument("--missing", default="")
    parser.add_argument("--stall", default="")
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def _special(self):
            name = os.path.basename(self.path.split("?", 1)[0])
            if args.stall and name == args.stall:
                # Far longer than any timeout the package script sets.
                time.sleep(600)
                return True
            if args.missing and name == args.missing:
                self.send_error(404)
                return True
            return False

        def do_GET(self):
            if not self._special():
                super().do_GET()

        def do_HEAD(self):
            if not self._special():
                super().do_HEAD()

        def log_message(self, format, *a):
            pass

    handler = functools.partial(Handler, directory=args.folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
