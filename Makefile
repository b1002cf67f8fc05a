# make demo: install what is missing, build, run the demo.
# make test: install what is missing, build, run every test through CTest;
#            then, for the whole workspace, build and install every package
#            apart and run the arm launch file from the install space.
#
# BUILD_DIR and PACKAGES (a ;-separated catkin whitelist, empty for all)
# let several builds of parts of the workspace run side by side.

BUILD_DIR ?= build
PACKAGES ?=
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
BUILD_TYPE ?= RelWithDebInfo
CMAKE_EXTRA ?=

# Debian's python3 and ROS tools, not another python3 earlier on PATH.
export PATH := /usr/bin:/bin:$(PATH)

.PHONY: deps configure build test demo clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCATKIN_DEVEL_PREFIX=$(abspath $(BUILD_DIR))/devel \
	  -DPYTHON_EXECUTABLE=/usr/bin/python3 \
	  -DCATKIN_ENABLE_TESTING=ON \
	  -DCATKIN_WHITELIST_PACKAGES="$(PACKAGES)" \
	  -DCMAKE_CXX_FLAGS="-Wall -Wextra" \
	  $(CMAKE_EXTRA) > $(BUILD_DIR).configure.log 2>&1 \
	  || { cat $(BUILD_DIR).configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD_DIR) -- -j$(JOBS) --no-print-directory

test: build
	@cd $(BUILD_DIR) && ctest -j$(CTEST_JOBS) --output-on-failure
ifeq ($(PACKAGES),)
	@scripts/test-install-space $(JOBS) $(CMAKE_EXTRA)
endif

demo: build
	@scripts/demo $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log
