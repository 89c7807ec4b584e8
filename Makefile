# Two commands for a fresh Debian machine: `make demo` and `make check`.
SHELL := /bin/bash
# The CMake preset and its build folder.
PRESET ?= default
BUILD ?= build
JOBS ?= $(shell nproc)
# Four tests more than cores: most tests wait on a server, a browser or a killed session for much of their time,
# which on a small machine leaves cores idle; on a large one more would only crowd the browser tests.
TEST_JOBS ?= $(shell expr $(JOBS) + 4)

# Debian packages the build, the tests and the demo need.
PACKAGES := g++ cmake ninja-build ccache lld pkg-config libexpat1-dev libpcre2-dev unixodbc-dev odbcinst libsqliteodbc \
  odbc-postgresql libsqlite3-dev libmicrohttpd-dev libcairo2-dev zlib1g-dev libssl-dev libcjson-dev \
  libgtest-dev libbenchmark-dev gdal-bin libtiff-tools imagemagick python3-owslib postgresql libxml2-utils \
  libjpeg62-turbo-dev libpng-dev libdeflate-dev wrk nginx-light fonts-dejavu-core poppler-utils python3-gdal python3-shapely libproj-dev p7zip-full \
  python3-qgis cgi-mapserver mapserver-bin proj-bin sqlite3 curl libgdal-dev libcups2-dev libtiff-dev cups libcurl4-gnutls-dev \
  libsqlite3-mod-spatialite python3-scipy openssl chromium chromium-driver python3-selenium python3-pil systemd \
  lighttpd lighttpd-mod-webdav spawn-fcgi shapelib python3-pyshp libxtst-dev xvfb qpdf xclip

.PHONY: deps program build check demo demo-files clean asan fuzz

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# The program with its plug-ins, its data and the console tools: what a session needs, no tests.
program: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target tervalodorvelian rasteradmin

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The tests never read the terminal: a test that waited on it would hang the run.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --resource-spec-file $(CURDIR)/tests/resources.json </dev/null

asan: deps
	cmake --preset asan >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) </dev/null

# The libFuzzer targets (clang with its sanitizer and fuzzer runtimes, which CI does not install) in build-fuzz/fuzz/.
FUZZ_PACKAGES := clang libclang-rt-14-dev
fuzz:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Runs a session on the demo work file in $(BUILD)/demo: the start-up file runs, then commands from the terminal.
# Only the files that are missing there are copied, so what a session saved stays.
demo: program demo-files
	cd $(BUILD)/demo && TERVALO_DEMO="$$(pwd)" ../bin/tervalodorvelian demo.wfl

demo-files:
	@dest="$(abspath $(BUILD))/demo"; cd data/demo && find . -type f ! -name make_demo.py | while read -r f; do \
	  [ -e "$$dest/$$f" ] || install -D -m 644 "$$f" "$$dest/$$f"; done

clean:
	rm -rf $(BUILD) build-asan build-fuzz
