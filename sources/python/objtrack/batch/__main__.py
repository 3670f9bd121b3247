"""python3 -m objtrack.batch: the program objtrack-batch."""
import sys

from objtrack.batch import main

if __name__ == "__main__":
    sys.exit(main())
