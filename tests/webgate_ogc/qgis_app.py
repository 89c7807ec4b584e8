"""QGIS for the client tests, imported before anything of qgis: one temporary folder of this process's own for
Qt's files, for QGIS's settings profile and for QGIS's network cache.

The profile holds QGIS's WFS feature cache. Shared between test processes that run at the same time, one QGIS
removes the other's WFS cache folder when it cannot see the other alive, and the other then reads no features
at all.

The network cache is not in the profile: QGIS keeps it in the user's cache folder ($XDG_CACHE_HOME, else
~/.cache), for every QGIS of the user and across runs. It keeps capabilities for a day whatever the server's
Cache-Control says and takes them from there without asking the server again, and its key is the URL: a test
whose server got the port that another test's server had earlier read that server's capabilities (the demo's
feature types in place of its own) and found its layer invalid at once. So the cache folder is this process's
too."""
import atexit
import os
import shutil
import tempfile

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# Qt leaves folders of its own (qt_temp-*) in the temporary folder: it gets one of this run's, removed at the end.
_qt_temp = tempfile.mkdtemp(prefix="tervalo-qgis-")
atexit.register(shutil.rmtree, _qt_temp, True)
os.environ["TMPDIR"] = _qt_temp
os.environ["XDG_CACHE_HOME"] = os.path.join(_qt_temp, "cache")

import time  # noqa: E402

from qgis.core import QgsApplication, QgsNetworkAccessManager  # noqa: E402
from qgis.PyQt.QtCore import QStandardPaths  # noqa: E402
from qgis.PyQt.QtNetwork import QNetworkRequest  # noqa: E402

_said = []
_began = time.monotonic()


def _heard(text):
    _said.append("%7.3f s %s" % (time.monotonic() - _began, text))


def _answered(reply):
    _heard("%s -> HTTP %s, %s, error %d %s%s" % (
        reply.request().url().toString(), reply.attribute(QNetworkRequest.HttpStatusCodeAttribute),
        bytes(reply.rawHeader(b"Content-Type")).decode("latin-1") or "no Content-Type", reply.error(),
        reply.errorString(), ", from QGIS's cache" if reply.attribute(QNetworkRequest.SourceIsFromCacheAttribute)
        else ""))


def start_qgis():
    """The application with a profile in this process's own folder, initialised; what QGIS logs and what its
    requests get from then on is kept for qgis_said()."""
    app = QgsApplication([], False, os.path.join(_qt_temp, "profile"))
    app.initQgis()
    cache = QStandardPaths.writableLocation(QStandardPaths.CacheLocation)
    assert os.path.commonpath([cache, _qt_temp]) == _qt_temp, "QGIS's network cache is shared: " + cache
    QgsApplication.messageLog().messageReceived.connect(lambda text, tag, level: _heard("%s: %s" % (tag, text)))
    # Requests of QGIS's own threads report here too, once the events are taken (qgis_said).
    QgsNetworkAccessManager.instance().finished.connect(_answered)
    QgsNetworkAccessManager.instance().requestTimedOut.connect(
        lambda request: _heard("timed out: " + request.request().url().toString()))
    return app


def qgis_said():
    """What QGIS logged and the answers its requests got, with their times, as one text for a failure's
    message."""
    QgsApplication.processEvents()
    return "\n".join(["what QGIS said:"] + _said)
