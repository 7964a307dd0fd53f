-- Brings an older Galvora database to the current version of its tables (2) without losing a
-- row. Run it inside the database as an account that may ALTER and CREATE, after db/schema.sql
-- (which only adds what is missing), for example:
--
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/schema.sql
--   mariadb --host=db.example.com --user=admin -p vistakodata < db/upgrade.sql
--
-- Every statement is idempotent: running the script twice changes nothing the second time.
-- The program's own local database runs it at every start.

CREATE TABLE IF NOT EXISTS `SEMASURUMU` (
  `SURUM` INT NOT NULL,
  `TARIH` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`SURUM`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Version 2: columns widened for what they must hold (see db/schema.sql).
ALTER TABLE `KULLANICILAR` MODIFY `SIFRE` VARCHAR(255) NULL;
ALTER TABLE `ARACLAR` MODIFY `KULLANICI` VARCHAR(100) NULL;
ALTER TABLE `ARACLAR` MODIFY `SUNROOF` VARCHAR(4) NULL;
CREATE INDEX IF NOT EXISTS `IX_KULLANICILAR_EMAIL` ON `KULLANICILAR` (`EMAIL`, `SIRKETKODU`);
CREATE INDEX IF NOT EXISTS `IX_ARACLAR_SIRKET_KAYITNO` ON `ARACLAR` (`SIRKETKODU`, `KAYITNO`);
CREATE INDEX IF NOT EXISTS `IX_ARACLAR_SIRKET_PLAKASI` ON `ARACLAR` (`SIRKETKODU`, `PLAKASI`);
CREATE INDEX IF NOT EXISTS `IX_ARACLAR_SIRKET_MARKASI` ON `ARACLAR` (`SIRKETKODU`, `MARKASI`);
CREATE INDEX IF NOT EXISTS `IX_RESIMLER_SIRKET_KOD_YER`
  ON `RESIMLER` (`SIRKETKODU`, `RESIMKODU`, `RESIMYERI`);
CREATE INDEX IF NOT EXISTS `IX_RESIMLER_RESIMKAYITNO` ON `RESIMLER` (`RESIMKAYITNO`);
INSERT IGNORE INTO `SEMASURUMU` (`SURUM`) VALUES (2);
