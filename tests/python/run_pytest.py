"""Runs the Python package's tests with pytest; status 77 (skipped) without it."""
import sys

try:
    import pytest
except ImportError:
    print("python_package: skipped, pytest is not installed for %s (Debian: apt-get install python3-pytest)"
          % sys.executable)
    sys.exit(77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", sys.argv[1]]))
