# Reference values of the Hausman-Taylor estimator of the panel regression on plm's Wages
# (595 individuals, 7 years): plm(random.method = "ht", inst.method = "baltagi") with its
# variance components from ercomp(), and the same IV-GLS formed by hand from those components.
# Writes wages.csv and panel_ht_reference.txt ("key v1 v2 ..." lines).
# Run: Rscript make_panel_ht_oracle.R (from this folder).
suppressMessages(library(plm))
data("Wages", package = "plm")
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
yes <- function(f) as.integer(f == levels(f)[2])
w <- data.frame(id = rep(1:595, each = 7), year = rep(1:7, 595), lwage = Wages$lwage,
                occ = yes(Wages$bluecol), south = yes(Wages$south), smsa = yes(Wages$smsa),
                ind = Wages$ind, exp = Wages$exp, exp2 = Wages$exp^2, wks = Wages$wks,
                ms = yes(Wages$married), union = yes(Wages$union), fem = yes(Wages$sex),
                blk = yes(Wages$black), ed = Wages$ed)
write.csv(w, "wages.csv", row.names = TRUE)
ht <- plm(lwage ~ occ + south + smsa + ind + exp + exp2 + wks + ms + union + fem + blk + ed |
            occ + south + smsa + ind + fem + blk | exp + exp2 + wks + ms + union,
          data = w, index = c("id", "year"), random.method = "ht", model = "random",
          inst.method = "baltagi")
ec <- ercomp(ht)$sigma2
s2e <- as.numeric(ec["idios"]); s2u <- as.numeric(ec["id"])
put("ht.components", c(s2e, s2u))
# Regressors in the order X1 (4), X2 (5), F1 (fem, blk, one), F2 (ed); plm puts the constant
# first.
cf <- coef(ht)
put("ht.b", c(cf[c("occ", "south", "smsa", "ind", "exp", "exp2", "wks", "ms", "union", "fem",
                   "blk")], cf["(Intercept)"], cf["ed"]))
# By hand: theta = 1 - sqrt(s2e / (T s2u + s2e)), x* = x - theta xbar(i), instruments the
# within deviations of X1 and X2, F1 and the group means of X1; b = (X*'PZ X*)^-1 X*'PZ y*.
X1 <- c("occ", "south", "smsa", "ind"); X2 <- c("exp", "exp2", "wks", "ms", "union")
w$one <- 1
X <- as.matrix(w[, c(X1, X2, "fem", "blk", "one", "ed")])
m <- function(M) apply(as.matrix(M), 2, function(v) ave(v, w$id))
theta <- 1 - sqrt(s2e / (7 * s2u + s2e))
Xs <- X - theta * m(X); ys <- w$lwage - theta * ave(w$lwage, w$id)
Z <- cbind(as.matrix(w[, c(X1, X2)]) - m(w[, c(X1, X2)]), as.matrix(w[, c("fem", "blk", "one")]),
           m(w[, X1]))
PZX <- Z %*% solve(crossprod(Z), crossprod(Z, Xs))
W <- crossprod(PZX, Xs)
bh <- solve(W, crossprod(PZX, ys))
put("ht.b.check", bh)
put("ht.se", sqrt(diag(s2e * solve(W))))
writeLines(out, "panel_ht_reference.txt")
