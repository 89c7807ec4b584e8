"""QGIS for the client tests, imported before anything of qgis: one temporary folder of this process's own for
Qt's files and for QGIS's settings profile.

The profile holds QGIS's network cache and its WFS feature cache. Shared between test processes that run at the
same time, one QGIS removes the other's WFS cache folder when it cannot see the other alive, and the other then
reads no features at all; a cached answer of an earlier server on the same port could be read as well."""
import atexit
import os
import shutil
import tempfile

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# Qt leaves folders of its own (qt_temp-*) in the temporary folder: it gets one of this run's, removed at the end.
_qt_temp = tempfile.mkdtemp(prefix="tervalo-qgis-")
atexit.register(shutil.rmtree, _qt_temp, True)
os.environ["TMPDIR"] = _qt_temp

from qgis.core import QgsApplication  # noqa: E402


def start_qgis():
    """The application with a profile in this process's own folder, initialised."""
    app = QgsApplication([], False, os.path.join(_qt_temp, "profile"))
    app.initQgis()
    return app
