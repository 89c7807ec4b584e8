"""xmllint (no network) with the official OGC schemas and their catalogue, for the service clients' answers."""
import os
import subprocess
import tempfile


class Schemas:
    def __init__(self, root):
        self.root = root
        self.dir = os.path.join(root, "schemas.opengis.net")

    def check(self, what, body, schema):
        """Raises with xmllint's words when the document is not valid against the schema (a path below the
        schemas' own folder, "sos/1.0.0/sosGetCapabilities.xsd")."""
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(body)
            f.flush()
            env = dict(os.environ, XML_CATALOG_FILES=os.path.join(self.root, "catalog.xml"))
            done = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", os.path.join(self.dir, schema),
                                   f.name], capture_output=True, text=True, env=env)
        assert done.returncode == 0, "%s is not valid:\n%s\n%s" % (what, done.stderr[-3000:],
                                                                  body[:2000].decode("utf-8", "replace"))
