"""mira3d_attr.dask on a real scheduler with two worker processes on the loopback, against
the single-process result; and the package without Dask."""

import doctest
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mira3d_attr as ma  # noqa: E402
import trees  # noqa: E402

try:
    import distributed
    import mira3d_attr.dask as mad
except ImportError:
    mad = None

needs_dask = unittest.skipUnless(mad, "no dask and distributed")


def collection(folder, count=23, damaged=(9,)):
    """count block files; those at the damaged indices cut short."""
    paths = []
    for i in range(count):
        block = ma.save(trees.small_tree(i))
        if i in damaged:
            block = block[:-5]
        paths.append(os.path.join(folder, "sub%d" % (i % 3), "pipe%03d.blk" % i))
        os.makedirs(os.path.dirname(paths[-1]), exist_ok=True)
        with open(paths[-1], "wb") as f:
            f.write(block)
    return sorted(paths)


@needs_dask
class OnACluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                               dashboard_address=None, silence_logs=40)
        cls.client = distributed.Client(cls.cluster)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.paths = collection(cls.tmp.name)
        cls.pattern = os.path.join(cls.tmp.name, "**", "*.blk")

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.tmp.cleanup()

    def test_two_worker_processes_run_the_partitions(self):
        pids = set(self.client.run(os.getpid).values())
        self.assertEqual(len(pids), 2)
        self.assertNotIn(os.getpid(), pids)
        got = mad.read_blocks(self.pattern, files_per_partition=2, errors="skip").map(lambda t: os.getpid())
        self.assertEqual(set(got.compute()), pids)

    def test_bag_of_trees_equals_read_files(self):
        expected = [t for t in ma.read_files(self.paths) if isinstance(t, ma.Node)]
        for per, jobs in ((4, 1), (5, 2), (100, 0)):
            with self.subTest(files_per_partition=per, jobs=jobs):
                bag = mad.read_blocks(self.pattern, files_per_partition=per, jobs=jobs, errors="skip")
                self.assertEqual(bag.npartitions, -(-len(self.paths) // per))
                self.assertEqual(bag.compute(), expected)
        good = [p for p in self.paths if not p.endswith("pipe009.blk")][:4]
        names = mad.read_blocks(good).map(lambda t: t.get("Pipe.Name")).compute()
        self.assertEqual(names, [t.get("Pipe.Name") for t in ma.read_files(good)])

    def test_damaged_file_fails_the_computation_with_its_error(self):
        with self.assertRaises(ma.BlockError) as caught:
            mad.read_blocks(self.pattern, files_per_partition=3).compute()
        damaged = [p for p in self.paths if p.endswith("pipe009.blk")]
        self.assertEqual(caught.exception.offset, ma.read_files(damaged)[0].offset)
        with self.assertRaises(FileNotFoundError):
            mad.rows_dataframe([self.paths[0], self.paths[0] + ".none"]).compute()

    def test_rows_dataframe_equals_rows_frame(self):
        expected = ma.rows_frame(self.paths, errors="skip")
        frame = mad.rows_dataframe(self.pattern, files_per_partition=4, jobs=2, errors="skip")
        self.assertEqual(frame.npartitions, 6)
        self.assertEqual(dict(frame.dtypes.astype(str)), dict(expected.dtypes.astype(str)))
        got = frame.compute().reset_index(drop=True)
        self.assertEqual(got.to_dict("list"), expected.to_dict("list"))
        per_kind = frame.groupby("kind").name.count().compute().to_dict()
        self.assertEqual(per_kind, expected.groupby("kind").name.count().to_dict())

    def test_examples_and_wrong_arguments(self):
        self.assertEqual(doctest.testmod(mad, optionflags=doctest.ELLIPSIS).failed, 0)
        for kw, error in [({"errors": "ignore"}, ValueError), ({"files_per_partition": 0}, ValueError),
                          ({"files_per_partition": "2"}, TypeError), ({"jobs": -1}, ValueError)]:
            with self.subTest(kw=kw), self.assertRaises(error):
                mad.read_blocks(self.paths, **kw)
        with self.assertRaisesRegex(ValueError, "no files match"):
            mad.rows_dataframe(os.path.join(self.tmp.name, "*.none"))


class WithoutDask(unittest.TestCase):
    def test_the_package_works_and_the_dask_part_says_what_it_needs(self):
        # An interpreter where importing dask fails.
        program = (
            "import sys\n"
            "class Refuse:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name.split('.')[0] in ('dask', 'distributed'):\n"
            "            raise ImportError('no ' + name)\n"
            "sys.meta_path.insert(0, Refuse())\n"
            "import mira3d_attr as ma\n"
            "assert ma.read(ma.save(ma.build_from_pairs({'A.x': '1'}))).get('A.x') == '1'\n"
            "try:\n"
            "    import mira3d_attr.dask\n"
            "except ImportError as e:\n"
            "    print(e)\n"
        )
        done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=os.environ)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("mira3d_attr.dask needs Dask (Debian: python3-dask python3-distributed)", done.stdout)


if __name__ == "__main__":
    unittest.main()
