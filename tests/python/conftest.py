import os
import pathlib

import numpy as np
import pytest


@pytest.fixture
def rng():
    return np.random.default_rng(20270102)


@pytest.fixture(scope="session")
def rindel_cli():
    """The rindel-cli built beside the module (ctest gives its path)."""
    path = os.environ.get("RINDEL_CLI")
    if not path:
        here = pathlib.Path(__file__).resolve().parents[2]
        path = str(here / "build" / "cli" / "rindel-cli")
    if not os.access(path, os.X_OK):
        pytest.skip("rindel-cli is not built")
    return path


def label_map(rng, height, width, colours, stray=0.0, channels=3):
    """A picture of the given colours in blocks, with a share of random stray pixels."""
    palette = np.array(colours, dtype=np.uint8)
    blocks = rng.integers(0, len(palette), size=(height // 4 + 1, width // 4 + 1))
    image = palette[np.kron(blocks, np.ones((4, 4), dtype=int))[:height, :width]]
    if stray:
        mask = rng.random((height, width)) < stray
        image[mask] = rng.integers(0, 256, size=(int(mask.sum()), 3), dtype=np.uint8)
    if channels == 4:
        alpha = rng.choice(np.array([0, 128, 255], dtype=np.uint8), size=(height, width))
        image = np.concatenate([image, alpha[..., None]], axis=2)
    return np.ascontiguousarray(image)
