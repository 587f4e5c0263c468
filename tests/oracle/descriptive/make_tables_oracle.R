# Reference values for TABLES and CLASSIFY (tests/engine/descriptive/tables_classify_test.cpp).
# Fixtures: ../plotdata/mtcars.csv (the category tables), apiclus.csv (apiclus1 of the survey package,
# sorted by district, with two strata of districts and their population numbers of districts),
# iris.csv (species coded 1 to 3) and iris6.csv (six classes: species by sepal width above
# its median). References: table() counts and the groups of four rows holding each code;
# per-stratum weighted means and deviations; survey::svytotal's standard error over the total
# weight; MASS::qda's posteriors and the discriminant scores written out for ;Pool, ;Var and
# ;Var=I; the classification tables.
# Run from this folder: Rscript make_tables_oracle.R
suppressMessages({ library(survey); library(MASS) })
out <- file("tables_classify_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/descriptive/make_tables_oracle.R with",
                 R.version.string, "survey", as.character(packageVersion("survey")),
                 "MASS", as.character(packageVersion("MASS"))), out)

# ---- category tables on mtcars
m <- read.csv("../plotdata/mtcars.csv")
stopifnot(all.equal(m, mtcars, check.attributes = FALSE))
t1 <- table(m$cyl)
put("cyl.codes", as.numeric(names(t1))); put("cyl.counts", as.vector(t1))
put("cyl.percent", 100 * as.vector(t1) / nrow(m))
t2 <- as.data.frame(table(m$cyl, m$gear)); t2 <- t2[t2$Freq > 0, ]
t2 <- t2[order(as.numeric(as.character(t2$Var1)), as.numeric(as.character(t2$Var2))), ]
put("cylgear.cyl", as.numeric(as.character(t2$Var1)))
put("cylgear.gear", as.numeric(as.character(t2$Var2))); put("cylgear.counts", t2$Freq)
grp <- rep(seq_len(nrow(m) / 4), each = 4)
put("cyl.groups", sapply(as.numeric(names(t1)), function(c) length(unique(grp[m$cyl == c]))))
put("cylgear.groups", mapply(function(a, b) length(unique(grp[m$cyl == a & m$gear == b])),
                             as.numeric(as.character(t2$Var1)), as.numeric(as.character(t2$Var2))))

# ---- summaries on apiclus1
data(api)
a <- apiclus1[order(apiclus1$dnum), ]
a$stype <- as.integer(a$stype)  # E 1, H 2, M 3
a$st <- ifelse(a$dnum < 400, 1, 2)
a$nh <- ifelse(a$st == 1, 300, 457)
write.csv(a[, c("dnum", "st", "nh", "fpc", "pw", "stype", "api00", "api99", "enroll")],
          "apiclus.csv", row.names = FALSE, na = "-999")
wsd <- function(x, w) { sw <- sum(w); mu <- sum(w * x) / sw
  c(mu, sqrt((sum(w * x^2) - mu^2 * sw) / (sw - 1)), sw) }
# stype codes in order of first appearance in the file
for (s in unique(a$stype)) put(paste0("api00.stype", s), wsd(a$api00[a$stype == s], rep(1, sum(a$stype == s))))
put("api00.stype.order", unique(a$stype))
put("api00.all", wsd(a$api00, rep(1, nrow(a))))
put("api00.weighted", wsd(a$api00, a$pw))
d1 <- svydesign(ids = ~dnum, fpc = ~fpc, weights = ~pw, data = a)
t <- svytotal(~api00, d1)
put("api00.cluster.se", SE(t) / sum(a$pw))
d2 <- svydesign(ids = ~dnum, strata = ~st, fpc = ~nh, weights = ~pw, data = a)
t <- svytotal(~api00, d2)
put("api00.strata.se", SE(t) / sum(a$pw))
d3 <- svydesign(ids = ~dnum, weights = ~pw, data = a)
put("api00.nofpc.se", SE(svytotal(~api00, d3)) / sum(a$pw))
# (enroll has no missing values in apiclus1; api99 neither: the reference is the whole sample)

# ---- discriminant classification on iris
ir <- data.frame(species = as.integer(iris$Species), sl = iris$Sepal.Length,
                 sw = iris$Sepal.Width, pl = iris$Petal.Length, pw = iris$Petal.Width)
write.csv(ir, "iris.csv", row.names = FALSE)
X <- as.matrix(ir[, 2:5]); g <- ir$species
post <- function(X, g, prior, cov_of) {
  G <- length(prior); S <- sapply(seq_len(G), function(c) {
    V <- cov_of(c); m <- colMeans(X[g == c, , drop = FALSE])
    D <- sweep(X, 2, m); d <- rowSums((D %*% solve(V)) * D)
    log(prior[c]) - 0.5 * as.numeric(determinant(V)$modulus) - 0.5 * d })
  P <- exp(S - apply(S, 1, max)); P / rowSums(P)
}
q <- predict(qda(X, g, prior = rep(1 / 3, 3)), X)$posterior
own <- post(X, g, rep(1 / 3, 3), function(c) cov(X[g == c, ]))
stopifnot(max(abs(q - own)) < 1e-12)
rows <- c(1, 51, 71, 84, 107, 120, 134, 150)
put("iris.rows", rows)
for (r in rows) put(paste0("iris.qda.", r), q[r, ])
tab <- function(P, g) { p <- max.col(P, ties.method = "first"); as.vector(table(factor(p, 1:ncol(P)), factor(g, 1:ncol(P)))) }
put("iris.qda.table", tab(q, g))  # by columns: actual
pri <- c(0.2, 0.3, 0.5)
qp <- predict(qda(X, g, prior = pri), X)$posterior
for (r in rows) put(paste0("iris.prior.", r), qp[r, ])
pool <- post(X, g, rep(1 / 3, 3), function(c) cov(X))
for (r in rows) put(paste0("iris.pool.", r), pool[r, ])
diagv <- post(X, g, rep(1 / 3, 3), function(c) diag(diag(cov(X[g == c, ]))))
for (r in rows) put(paste0("iris.var.", r), diagv[r, ])
ident <- post(X, g, rep(1 / 3, 3), function(c) diag(4))
for (r in rows) put(paste0("iris.identity.", r), ident[r, ])
put("iris.identity.table", tab(ident, g))
# sample priors on a sample of 50, 30 and 50
keep <- c(1:50, 51:80, 101:150)
Xs <- X[keep, ]; gs <- g[keep]; ps <- as.vector(table(gs)) / length(gs)
qs <- predict(qda(Xs, gs, prior = ps), Xs)$posterior
put("iris.sample.priors", ps)
for (r in c(1, 60, 120)) put(paste0("iris.sample.", r), qs[r, ])

# frequencies: rows 1 to 10 counted twice (;Wts=fw with fw = 2 there) equal the data with
# those rows written twice
dup <- c(1:150, 1:10)
qd <- predict(qda(X[dup, ], g[dup], prior = rep(1 / 3, 3)), X)$posterior
for (r in c(5, 60, 120)) put(paste0("iris.freq.", r), qd[r, ])

# six classes: species by sepal width above its median
ir6 <- ir; ir6$species <- (g - 1) * 2 + 1 + (ir$sw > median(ir$sw))
write.csv(ir6, "iris6.csv", row.names = FALSE)
g6 <- ir6$species
q6 <- predict(qda(X, g6, prior = rep(1 / 6, 6)), X)$posterior
# the classes in order of first appearance, as CLASSIFY numbers them
u <- unique(g6); p6 <- as.numeric(colnames(q6))[max.col(q6, ties.method = "first")]
put("iris6.table", as.vector(table(factor(p6, u), factor(g6, u))))
close(out)
