"""Runs the Python package's tests with pytest; status 77 (skipped) without it.

The work sits under the __main__ test: Dask's worker processes import the
main module again, and must not run the tests once more.
"""
import sys


def main():
    try:
        import pytest
    except ImportError:
        print("python_package: skipped, pytest is not installed for %s (Debian: apt-get install python3-pytest)"
              % sys.executable)
        return 77
    return pytest.main(["-q", "-p", "no:cacheprovider", sys.argv[1]])


if __name__ == "__main__":
    sys.exit(main())
