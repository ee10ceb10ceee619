# Front door: `make demo` and `make test` install what is missing, build
# and act.  BUILD picks the build tree (one per developer or helper).
BUILD    ?= build
PREFIX   := $(abspath $(BUILD))/wineprefix
# The benchmarks run programs that leave the client's folders and keys
# behind, so they get a prefix of their own.
BENCH_PREFIX := $(abspath $(BUILD))/bench-wineprefix
# The demo, too, so that what it shows never depends on what tests left.
DEMO_PREFIX := $(abspath $(BUILD))/demo-wineprefix
JOBS     ?= $(shell nproc)
# The cases `make test` runs at once.  The keeper of ready prefix copies
# starts as many sessions ahead of them (scripts/prefix_pool.py), so half
# the processors run cases and the rest their sessions; two at least, for
# the cases that mostly wait.
TEST_JOBS ?= $(shell j=$$(( ($(JOBS) + 1) / 2 )); [ $$j -ge 2 ] || j=2; echo $$j)
CMAKE_FLAGS ?=
# The python3 that runs the scripts and the Python tests (KIVO_PYTHON in the
# build tree, found on PATH when the tree is configured).
PYTHON   ?= python3
FUZZ_SECONDS ?= 60

.PHONY: all setup configure build prefix test fault-sample fault-test demo screenshots screenshots-setup bench bench-smoke bench-setup fuzz \
  lint lint-setup clean check-reproducible sign

all: build

setup:
	@sh scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKIVO_PYTHON="$$(command -v $(PYTHON))" $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

prefix: build
	@sh scripts/wineprefix.sh $(PREFIX) start

# What ctest's runs leave: the build prefix's server, the keeper of ready
# copies (scripts/prefix_pool.py) if ctest was stopped before it stopped it.
STOP_PREFIXES = sh $(CURDIR)/scripts/wineprefix.sh $(PREFIX) stop; \
	  $(PYTHON) $(CURDIR)/scripts/prefix_pool.py stop $(abspath $(BUILD))/prefixes

# Each test case runs in a copy of PREFIX of its own (cmake/wine-run.sh);
# PREFIX itself serves only the listing of the cases.  Copies left by a case
# that ctest had to kill go at the end.  The sample tier is left out: it is
# `make fault-sample`.
test: prefix
	cd $(BUILD) && KIVO_PREFIX_POOL=$(TEST_JOBS) ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 -LE '^sample$$'; \
	  rc=$$?; $(STOP_PREFIXES); \
	  for copy in $(abspath $(BUILD))/prefixes/*; do \
	    sh $(CURDIR)/scripts/wineprefix.sh "$$copy" remove; done; exit $$rc

# The fault injection's bounded sample, a single fault at the first call of
# each call site of every scenario (the ctest case faults.each_call_site,
# the sample tier); its table goes to $(BUILD)/faults/sample_report.md.
fault-sample: prefix
	cd $(BUILD) && ctest --output-on-failure -L '^sample$$'; \
	  rc=$$?; $(STOP_PREFIXES); \
	  for copy in $(abspath $(BUILD))/prefixes/*; do \
	    sh $(CURDIR)/scripts/wineprefix.sh "$$copy" remove; done; exit $$rc

# Fault injection at the counted calls of the shipped programs by the plans
# of FAULT_PLANS (a single fault at every call, a fault that persists, a
# double fault), each run in a prefix copy of its own, JOBS at once
# (tests/faults/fault_test.py); the tables per plan and scenario go to
# docs/faults.md, $(BUILD)/faults/report.md and the screen.  `make
# fault-sample` runs the bounded sample (a single fault at the first call of
# each call site), `make test` a few of its runs per scenario.
FAULT_PLANS ?= single persist double
fault-test: prefix
	$(PYTHON) tests/faults/fault_test.py --build $(BUILD) --jobs $(JOBS) \
	  $(foreach plan,$(FAULT_PLANS),--plan $(plan)) --doc docs/faults.md \
	  --report $(BUILD)/faults/report.md --runs $(BUILD)/faults/runs.jsonl; \
	  rc=$$?; sh $(CURDIR)/scripts/wineprefix.sh $(PREFIX) stop; \
	  for copy in $(abspath $(BUILD))/prefixes/*; do \
	    sh $(CURDIR)/scripts/wineprefix.sh "$$copy" remove; done; exit $$rc

demo: build
	@sh scripts/wineprefix.sh $(DEMO_PREFIX) start
	KIVO_WINEPREFIX=$(DEMO_PREFIX) sh scripts/demo.sh $(BUILD); \
	  rc=$$?; sh scripts/wineprefix.sh $(DEMO_PREFIX) stop; exit $$rc

# Pictures of the uninstaller's boxes for the README, docs/*.png: the real
# program under Wine's X11 driver on Xvfb, each scene in a prefix copy of
# the test launcher's (cmake/wine-run.sh).
screenshots-setup:
	@KIVO_EXTRA_PACKAGES="xvfb imagemagick fonts-wine" sh scripts/setup.sh

screenshots: screenshots-setup prefix
	$(PYTHON) scripts/screenshots.py $(BUILD) docs; \
	  rc=$$?; sh scripts/wineprefix.sh $(PREFIX) stop; exit $$rc

# Benchmarks: every case at full size into bench/RESULTS.md and its plots;
# the smoke run only shows they still work (tiny sizes, a scratch report).
bench-setup:
	@KIVO_EXTRA_PACKAGES=gnuplot-nox sh scripts/setup.sh

bench: bench-setup build
	@sh scripts/wineprefix.sh $(BENCH_PREFIX) start
	KIVO_WINEPREFIX=$(BENCH_PREFIX) KIVO_PYTHON=$(PYTHON) sh scripts/bench.sh $(BUILD); \
	  rc=$$?; sh scripts/wineprefix.sh $(BENCH_PREFIX) stop; exit $$rc

bench-smoke: bench-setup build
	@sh scripts/wineprefix.sh $(BENCH_PREFIX) start
	KIVO_WINEPREFIX=$(BENCH_PREFIX) KIVO_PYTHON=$(PYTHON) sh scripts/bench.sh $(BUILD) --smoke; \
	  rc=$$?; sh scripts/wineprefix.sh $(BENCH_PREFIX) stop; exit $$rc

# Release: the programs built twice from copies of the sources in scratch
# folders (other names, depths, day), compared byte for byte.
check-reproducible:
	@KIVO_EXTRA_PACKAGES=faketime sh scripts/setup.sh
	sh scripts/check_reproducible.sh $(BUILD)/reproducible $(JOBS)

# Signs dist/ in place with the release certificate:
#   make sign PFX=release.pfx PFX_PASS_FILE=release.pass [TIMESTAMP_URL=...]
# The password stays in its file; only the file's name is passed on.
sign: setup
	@sh scripts/sign.sh dist "$(PFX)" "$(PFX_PASS_FILE)" "$(TIMESTAMP_URL)"

# Static checks of the product code: clang builds it for the same target
# (objects only, -Werror) in a tree of its own, then clang-tidy reads it
# (.clang-tidy).  Nothing built there ships.
lint-setup:
	@KIVO_EXTRA_PACKAGES="clang clang-tidy" sh scripts/setup.sh

lint: lint-setup
	$(PYTHON) scripts/lint.py $(BUILD)/lint $(JOBS)

# Native libFuzzer targets with ASan and UBSan, in build-fuzz/, apart from the
# cross build; FUZZ_SECONDS per target.
fuzz:
	@JOBS=$(JOBS) sh fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) dist
