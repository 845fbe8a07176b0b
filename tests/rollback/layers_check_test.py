#!/usr/bin/env python3
"""The layer check of VeskRollback's folders (scripts/layers.py): the plug-in's own tree
passes, and on a small tree of its own an include one layer up is found with its place,
while includes of the same layer and of the one below pass, and an unplaced folder is
found."""
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
from layers import check_layers  # noqa: E402

# loop is the layer above the ground, photo and objects share the one above loop.
FILES = {
    "frame/settings.h": "#pragma once\n",
    "loop/state/loop_state.cpp": '#include "rollback/loop/state/loop_state.h"\n#include "rollback/frame/settings.h"\n',
    "photo/photo_ring.cpp": '#include "rollback/loop/state/loop_state.h"\n#include "rollback/objects/table.h"\n',
    "objects/table.h": '#pragma once\n#include "rollback/photo/photo_ring.h"\n',
}
UPWARD = '// the ring\n#include "rollback/photo/photo_ring.h"\n'


class LayerChecks(unittest.TestCase):
    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = Path(folder.name)
        for name, text in files.items():
            path = root / "rollback" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return root

    def test_the_plugins_own_tree_includes_nothing_above(self):
        self.assertEqual(check_layers(ROOT), [])

    def test_includes_of_the_same_layer_and_of_lower_ones_pass(self):
        self.assertEqual(check_layers(self.tree(FILES)), [])

    def test_an_include_one_layer_up_is_found_with_its_place(self):
        root = self.tree(dict(FILES, **{"loop/hooks/update_hook.cpp": UPWARD}))
        self.assertEqual(check_layers(root),
                         ["rollback/loop/hooks/update_hook.cpp:2: loop includes photo, a layer above its own"])

    def test_a_folder_the_table_does_not_place_is_found(self):
        root = self.tree(dict(FILES, **{"extras/extra.cpp": '#include "rollback/frame/settings.h"\n'}))
        self.assertEqual(check_layers(root),
                         ["rollback/extras: a folder the layer table of scripts/layers.py does not place"])


if __name__ == "__main__":
    unittest.main()
