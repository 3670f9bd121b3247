# The package objtrack: the compiled objtrack._objtrack, all of which is
# here, and (in the package objtrack-batch) objtrack.batch, which tracks many
# videos at once on Dask. Importing objtrack does not import Dask.
from objtrack import _objtrack
from objtrack._objtrack import *  # noqa: F401,F403 (the module's whole interface)

__doc__ = _objtrack.__doc__
__version__ = _objtrack.__version__

# Its classes shown as objtrack.Tracker and so on, where users find them.
for _value in vars(_objtrack).values():
    if isinstance(_value, type) and _value.__module__ == _objtrack.__name__:
        _value.__module__ = __name__
del _value
