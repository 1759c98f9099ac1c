"""The road of a run file from the save tree to the service, and which files
discovery takes."""

import errno
import os
import unittest

import harness
from harness import TARGET, run
from test_cli import usage

A = "76561198000000001"
B = "76561198000000002"
C = "76561198000000003"


class RoadOfOneRunFile(harness.TempDirTestCase):
    def test_one_run_file_is_uploaded_and_booked(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "2024-05-01T10-00-00.run", b"seed=42\r\nscore=1000\n\x00\xff")
        r = run(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", "Ann"])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "Ann": map[stored:1]'])
        self.assertEqual(len(service.requests), 1)
        harness.assert_upload_request(
            self, service.requests[0], "127.0.0.1:%d" % service.port, A, "Ann",
            [(b"2024-05-01T10-00-00.run", b"seed=42\r\nscore=1000\n\x00\xff")])

    def test_each_run_uploads_everything_again(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"a")
        args = ["-endpoint", service.url(), "-save-root", tree.arg]
        for _ in range(2):
            r = run(args)
            self.assertEqual(r.messages, ['uploaded as "": map[stored:1]'])
        self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests],
                         [["a.run"], ["a.run"]])

    def test_non_ascii_save_root_and_nickname(self):
        service = self.service()
        service.statuses["r.run"] = "Stored"  # so the log names the path
        tree = harness.SaveTree(os.path.join(self.tmp, "S\u00e4ve \u2603 \u65e5\u672c"))
        tree.add_run(A, "profil\u00e9", "r.run", b"r")  # not a profile: left out
        tree.add_run(A, "profile1", "r.run", b"r")
        nickname = "Zo\u00eb \u2603 \U0001F600"
        r = run(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", nickname])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, [
            'unexpected status "Stored" for ' + tree.log_path(A, "profile1", "r.run"),
            'uploaded as "%s": map[Stored:1]' % nickname])
        harness.assert_upload_request(self, service.requests[0], "127.0.0.1:%d" % service.port, A,
                                      nickname, [(b"r.run", b"r")])

    def test_several_accounts_each_get_their_own_request(self):
        service = self.service()
        service.nickname = "Server Name"
        tree = self.tree()
        files = {A: ["1.run", "2.run"], B: ["x.run"], C: ["c.run", "b.run", "a.run"]}
        for sid, names in files.items():
            for n in names:
                tree.add_run(sid, "profile1", n, (sid + n).encode())
        r = run(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", "me"])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertCountEqual(r.messages, ['uploaded as "Server Name": map[stored:2]',
                                           'uploaded as "Server Name": map[stored:1]',
                                           'uploaded as "Server Name": map[stored:3]'])
        got = harness.by_steam_id(self, service.requests)
        self.assertEqual(sorted(got), [A, B, C])
        for sid, names in files.items():
            (up,) = got[sid]
            self.assertEqual(up.nickname, "me")
            self.assertEqual(up.filenames, sorted(names))
            self.assertEqual([p.content for _, p in up.files], [(sid + n).encode() for n in sorted(names)])


class DiscoveryRules(harness.TempDirTestCase):
    def test_only_the_layout_and_names_are_taken(self):
        service = self.service()
        tree = self.tree()
        taken = []

        def add(profile, name, sid=A):
            taken.append(tree.add_run(sid, profile, name, name.encode()))

        # Accounts that do not qualify, each holding a run file.
        for bad in ["7656119800000000", "765611980000000011", "7656119800000000a",
                    "\uff17" * 17, A + "\n", " " + B, "steam"]:
            tree.add_run(bad, "profile1", "no.run", b"no")
        with open(tree.steam("76561198000000009"), "w") as f:
            f.write("a file, not an account")
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "profile1", "saves", "history"))
        with open(os.path.join(elsewhere, "profile1", "saves", "history", "linked.run"), "w") as f:
            f.write("through a link")
        os.symlink(elsewhere, tree.steam("76561198000000008"))

        # The account: several profiles, exact names below it.
        add("profile1", "b.run")
        add("profile1", "a.run")
        add("profile1", ".run")
        add("profile1", "Z.run")
        add("profile1", "\u00e9t\u00e9.run")
        add("profile10", "a.run")
        add("profile2", "a.run")
        add("profile", "a.run")
        add("profile1x", "a.run")
        tree.add_run(A, "Profile3", "no.run")
        tree.add_run(A, "xprofile", "no.run")
        tree.add_run(A, "profile1", "b.RUN")
        tree.add_run(A, "profile1", "c.run.bak")
        tree.add_run(A, "profile1", "run")
        os.makedirs(tree.steam(A, "profile4", "Saves", "history"))
        os.makedirs(tree.steam(A, "profile4", "saves", "History"))
        with open(os.path.join(tree.steam(A, "profile4", "saves", "History"), "no.run"), "w"):
            pass
        with open(tree.steam(A, "profile5"), "w") as f:
            f.write("a file named like a profile")
        # A link to a profile folder below an account is followed.
        os.symlink(os.path.join(elsewhere, "profile1"), tree.steam(A, "profile6"))
        taken.append(tree.steam(A, "profile6", "saves", "history", "linked.run"))

        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "": map[stored:%d]' % len(taken)])
        self.assertEqual(len(service.requests), 1)
        up = harness.upload_of(self, service.requests[0])
        self.assertEqual(up.steam_id, A)
        # Sorted by the whole path as the program writes it, in byte order: with
        # "/", profile/ < profile1/ < profile10/ < profile1x/; with "\\" (after
        # the digits), profile10\\ comes before profile1\\.
        order = sorted(taken, key=lambda p: TARGET.program_path(p).encode())
        one, ten = (tree.steam(A, p, "saves", "history", "a.run") for p in ("profile1", "profile10"))
        if TARGET.sep == "/":
            self.assertLess(order.index(one), order.index(ten))
        else:
            self.assertLess(order.index(ten), order.index(one))
        self.assertEqual(up.filenames, [os.path.basename(p) for p in order])
        self.assertEqual([p.content for _, p in up.files],
                         [b"through a link" if "linked" in p else os.path.basename(p).encode()
                          for p in order])

    def test_a_dangling_run_link_fails_batching_of_that_account_only(self):
        TARGET.skip_if_limited(self, "dangling links")
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"a")
        gone = tree.steam(A, "profile1", "saves", "history", "gone.run")
        os.symlink(os.path.join(self.tmp, "missing"), gone)
        tree.add_run(B, "profile1", "b.run", b"b")
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        gone_path = tree.log_path(A, "profile1", "gone.run")
        self.assertCountEqual(r.messages, [
            "batching for %s: stat %s: stat %s: %s" % (A, gone_path, gone_path,
                                                       TARGET.system_message(
                                                           errno.ENOENT, harness.ERROR_FILE_NOT_FOUND)),
            'uploaded as "": map[stored:1]'])
        self.assertEqual([harness.upload_of(self, q).steam_id for q in service.requests], [B])

    def test_a_folder_named_like_a_run_file_fails_the_read(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"a")
        os.makedirs(tree.steam(A, "profile1", "saves", "history", "b.run"))
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(r.messages), 1, r.messages)
        self.assertTrue(r.messages[0].startswith("upload for %s: " % A), r.messages)
        self.assertIn(tree.log_path(A, "profile1", "b.run"), r.messages[0])
        self.assertEqual(service.requests, [])

    def test_relative_save_root_with_pattern_characters_stays_as_written(self):
        service = self.service()
        base = os.path.join(self.tmp, "cwd")
        # "*" and "?" cannot be in a Windows name; "[v]" still reads as a pattern.
        pattern = "sa[v]e" if TARGET.limit("posix names") else "sa[v]e*?"
        root = os.path.join(base, pattern, "Brindlemoor")
        folder = os.path.join(root, "steam", A, "profile1", "saves", "history")
        os.makedirs(folder)
        with open(os.path.join(folder, "r.run"), "w") as f:
            f.write("r")
        decoy = os.path.join(base, "save", "Brindlemoor", "steam", B, "profile1", "saves", "history")
        os.makedirs(decoy)
        with open(os.path.join(decoy, "decoy.run"), "w") as f:
            f.write("d")
        service.statuses["r.run"] = "Stored"
        given = "./%s//Brindlemoor/x/../" % pattern
        r = run(["-endpoint", service.url(), "-save-root", given], cwd=base)
        self.assertEqual(r.messages, [
            'unexpected status "Stored" for '
            + TARGET.path(pattern, "Brindlemoor", "steam", A, "profile1", "saves", "history", "r.run"),
            'uploaded as "": map[Stored:1]'])
        self.assertEqual(harness.upload_of(self, service.requests[0]).filenames, ["r.run"])

        os.unlink(os.path.join(folder, "r.run"))
        r = run(["-endpoint", service.url(), "-save-root", given], cwd=base)
        self.assertEqual(r.messages, ["no run files under " + given])


class DefaultSaveRootOnLinux(harness.TempDirTestCase):
    """Without -save-root and APPDATA the program looks where Proton and Wine
    keep the game's folder."""

    def setUp(self):
        super().setUp()
        TARGET.skip_if_limited(self, "proton and wine prefixes")

    @staticmethod
    def roaming(prefix, user):
        return os.path.join(prefix, "drive_c", "users", user, "AppData", "Roaming")

    def steam_deck_home(self):
        """A home laid out as on a Steam Deck: Steam in ~/.local/share/Steam,
        ~/.steam/steam a link to it, the game installed on the SD card, a
        library on another drive that libraryfolders.vdf lists; no Flatpak.
        Returns the home and the game's folder in its Proton prefix."""
        home = os.path.join(self.tmp, "home", "deck")
        steam = os.path.join(home, ".local", "share", "Steam")
        sd_card = os.path.join(self.tmp, "run", "media", "mmcblk0p1")
        os.makedirs(os.path.join(home, ".steam"))
        os.symlink(steam, os.path.join(home, ".steam", "steam"))
        # Other games' prefixes, without the game's folder.
        os.makedirs(self.roaming(os.path.join(steam, "steamapps", "compatdata", "1245620", "pfx"),
                                 "steamuser"))
        os.makedirs(os.path.join(sd_card, "steamapps", "compatdata", "0", "pfx"))
        with open(os.path.join(steam, "steamapps", "libraryfolders.vdf"), "w") as f:
            f.write('"libraryfolders"\n{\n')
            for i, path in enumerate([steam, sd_card]):
                f.write('\t"%d"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"label"\t\t""\n'
                        '\t\t"apps"\n\t\t{\n\t\t\t"2218750"\t\t"1073741824"\n\t\t}\n\t}\n'
                        % (i, path))
            f.write("}\n")
        game = harness.SaveTree(self.roaming(
            os.path.join(sd_card, "steamapps", "compatdata", "2218750", "pfx"), "steamuser"))
        return home, game

    def test_a_steam_deck_home_is_found_and_its_runs_uploaded(self):
        home, game = self.steam_deck_home()
        game.add_run(A, "profile1", "2024-05-01T10-00-00.run", b"played on the Deck")
        # The game's folder in a Wine prefix as well: Proton's comes first.
        wine = harness.SaveTree(self.roaming(os.path.join(home, ".wine"), "deck"))
        wine.add_run(B, "profile1", "wine.run", b"w")
        env = {"HOME": home, "APPDATA": None, "USER": "deck"}

        r = run(["-h"], env=env)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(r.stderr, usage(os.path.realpath(game.root)))

        service = self.service()
        r = run(["-endpoint", service.url(), "-nickname", "Deck"], env=env)
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "Deck": map[stored:1]'])
        self.assertEqual(len(service.requests), 1)
        harness.assert_upload_request(
            self, service.requests[0], "127.0.0.1:%d" % service.port, A, "Deck",
            [(b"2024-05-01T10-00-00.run", b"played on the Deck")])

    def test_without_proton_the_wine_prefix_then_the_home(self):
        home = os.path.join(self.tmp, "home", "ada")
        chosen = harness.SaveTree(self.roaming(os.path.join(self.tmp, "prefix"), "ada"))
        default = harness.SaveTree(self.roaming(os.path.join(home, ".wine"), "ada"))
        fallback = os.path.join(home, "AppData", "Roaming", "Brindlemoor")
        for env, want in [
                ({"USER": "ada", "WINEPREFIX": os.path.join(self.tmp, "prefix")}, chosen.root),
                ({"USER": "ada"}, default.root),
                ({"LOGNAME": "ada", "WINEPREFIX": os.path.join(self.tmp, "none")}, default.root),
                ({"USER": "bob"}, fallback),
                ({}, fallback)]:
            with self.subTest(env=env):
                r = run(["-h"], env=dict(env, HOME=home))
                self.assertEqual((r.returncode, r.stderr), (0, usage(want)))


class SaveRootProblems(harness.TempDirTestCase):
    def test_missing_save_root(self):
        root = os.path.join(self.tmp, "nothing", "here")
        r = run(["-endpoint", "http://127.0.0.1:9/api/upload", "-save-root", TARGET.program_path(root)])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        steam = TARGET.path(TARGET.program_path(root), "steam")
        self.assertEqual(r.messages, ["scan: reading %s: open %s: %s"
                                      % (steam, steam, TARGET.system_message(
                                          errno.ENOENT, harness.ERROR_PATH_NOT_FOUND))])

    def test_steam_is_a_file(self):
        root = os.path.join(self.tmp, "root")
        os.makedirs(root)
        with open(os.path.join(root, "steam"), "w") as f:
            f.write("not a folder")
        r = run(["-endpoint", "http://127.0.0.1:9/api/upload", "-save-root", TARGET.program_path(root)])
        self.assertEqual(r.returncode, 0)
        steam = TARGET.path(TARGET.program_path(root), "steam")
        self.assertEqual(r.messages, ["scan: reading %s: readdir %s: %s"
                                      % (steam, steam, TARGET.system_message(
                                          errno.ENOTDIR, harness.ERROR_DIRECTORY))])

    def test_empty_steam_folder_and_accounts_without_runs(self):
        tree = self.tree()
        args = ["-endpoint", "http://127.0.0.1:9/api/upload", "-save-root", tree.arg]
        r = run(args)
        self.assertEqual((r.returncode, r.messages), (0, ["no run files under %s" % tree.arg]))
        os.makedirs(tree.steam(A, "profile1", "saves", "history"))
        os.makedirs(tree.steam(B, "profile1", "saves"))
        tree.add_run(C, "profile1", "x.RUN")
        r = run(args)
        self.assertEqual((r.returncode, r.messages), (0, ["no run files under %s" % tree.arg]))
        self.assertQuiet(r)


if __name__ == "__main__":
    unittest.main()
