# Everyday commands; the build itself is CMake with Ninja.
ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_FLAGS += -DVORBIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
BUILD ?= build
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure check deps shell bench clean

all: configure
	cmake --build $(BUILD) --target vorbix

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

deps:
	@tests/install-deps

check: deps configure
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

shell: all
	@if $(BUILD)/vorbix sh -c : 2>/dev/null; then \
	  PATH="$(CURDIR)/$(BUILD)/bin:$$PATH" exec $(BUILD)/bin/sh -i; \
	else echo "make shell: the sh applet is not built yet"; fi

bench: all
	@for b in bench/*.sh; do echo "== $$b"; sh "$$b" || exit 1; done

clean:
	rm -rf build build-sanitize
